"""scripts/setup --source-entry on copies of the apt sources (a temporary root
in VANTOREL_SETUP_ROOT): the deb-src entry it would write comes from the
machine's own binary sources, whatever mirror and release they name."""
import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup")

TRIXIE = 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_CODENAME=trixie\nID=debian\n'
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"

DEB822_MIRROR = """Types: deb
URIs: http://ftp.de.debian.org/debian
Suites: trixie trixie-updates
Components: main contrib non-free-firmware
Signed-By: %s

# security updates
Types: deb
URIs: http://security.debian.org/debian-security
Suites: trixie-security
Components: main
Signed-By: %s
""" % (KEYRING, KEYRING)

THIRD_PARTY = """Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/nodesource.gpg
"""

ONE_LINE = """# the mirror of this site
deb [arch=amd64 signed-by=/etc/apt/keyrings/site.gpg] http://mirror.example.org/debian trixie main
deb http://mirror.example.org/debian trixie-updates main contrib  # updates
deb https://packages.cloud.google.com/apt cloud-sdk-trixie main
#deb http://deb.debian.org/debian trixie main
deb http://mirror.example.org/debian trixie-backports contrib
"""

EMBEDDED_KEY = """Types: deb deb-src
URIs: https://mirror.example.net/debian/
Suites: trixie
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://old.example.net/debian
Suites: trixie
Components: main
Enabled: no
"""

CASES = [
    # name, files under the root, exit code, standard output (or what standard error says)
    ("deb822: another mirror and suite, the security archive apart, a third party left out",
     {"etc/os-release": TRIXIE, "etc/apt/sources.list.d/debian.sources": DEB822_MIRROR,
      "etc/apt/sources.list.d/nodesource.sources": THIRD_PARTY},
     0, "Types: deb-src\nURIs: http://ftp.de.debian.org/debian\nSuites: trixie trixie-updates\n"
        "Components: main\nSigned-By: %s\n\n"
        "Types: deb-src\nURIs: http://security.debian.org/debian-security\nSuites: trixie-security\n"
        "Components: main\nSigned-By: %s\n" % (KEYRING, KEYRING)),
    ("one-line sources.list: options, comments, entries without main and third parties",
     {"usr/lib/os-release": TRIXIE, "etc/apt/sources.list": ONE_LINE},
     0, "Types: deb-src\nURIs: http://mirror.example.org/debian\nSuites: trixie\nComponents: main\n"
        "Signed-By: /etc/apt/keyrings/site.gpg\n\n"
        "Types: deb-src\nURIs: http://mirror.example.org/debian\nSuites: trixie-updates\nComponents: main\n"),
    ("an embedded key is kept whole, a disabled stanza left out",
     {"etc/os-release": TRIXIE, "etc/apt/sources.list.d/site.sources": EMBEDDED_KEY,
      "etc/apt/sources.list.d/old.list.disabled": "deb http://old.example.net/debian trixie main\n"},
     0, "Types: deb-src\nURIs: https://mirror.example.net/debian/\nSuites: trixie\nComponents: main\n"
        "Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
        " mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w\n"
        " -----END PGP PUBLIC KEY BLOCK-----\n"),
    ("sources of another release only: a clear error",
     {"etc/os-release": TRIXIE, "etc/apt/sources.list": "deb http://deb.debian.org/debian bookworm main\n"},
     1, "No binary package source for the release's own suites with main"),
]


class SourceEntry(unittest.TestCase):
    def test_cases(self):
        for name, files, code, said in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as out:
                        out.write(text)
                environment = dict(os.environ, VANTOREL_SETUP_ROOT=root)
                result = subprocess.run(["bash", SCRIPT, "--source-entry"], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stderr)
                if code == 0:
                    self.assertEqual(result.stdout, said)
                else:
                    self.assertIn(said, result.stderr)


if __name__ == "__main__":
    unittest.main()
