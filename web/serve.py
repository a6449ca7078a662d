#!/usr/bin/env python3
"""Serves the web build's page with the headers that make it cross-origin
isolated (its threads share memory, which browsers allow only then).

    web/serve.py [--port N] [--bind ADDRESS] [DIRECTORY]

DIRECTORY is build/web/page by default; port 8000 by default, 0 takes a free
one. The first line printed is the page's address."""
import argparse
import functools
import http.server
import os
import sys

ISOLATION_HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def end_headers(self):
        for name, value in ISOLATION_HEADERS.items():
            self.send_header(name, value)
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        if os.environ.get("VANTOREL_SERVE_QUIET") != "1":
            super().log_message(format, *args)


def serve(directory, bind="127.0.0.1", port=8000):
    """A server over directory; call serve_forever() on it. server_address holds the port taken."""
    handler = functools.partial(IsolatedHandler, directory=directory)
    return http.server.ThreadingHTTPServer((bind, port), handler)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", nargs="?", default=os.path.join(root, "build", "web", "page"))
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--bind", default="127.0.0.1")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.directory, "index.html")):
        sys.exit("no page in %s: build it with scripts/build-web" % options.directory)
    server = serve(options.directory, options.bind, options.port)
    host, port = server.server_address[:2]
    print("http://%s:%d/" % ("localhost" if host in ("127.0.0.1", "0.0.0.0") else host, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
