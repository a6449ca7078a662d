"""The music table of bench/run, from lines "SET MODULE PLAYER FRAMES CPU-S".

    python3 bench/music_table.py MUSIC.txt

Per module: each player's speed (seconds of music per CPU second, taken per
frame written: frames / 44100 / CPU s) and ours / theirs; a peer whose frame
count is more than 1 % away from ours is shown with "!" and left out of the
sums, one that failed with "-". Per set of modules: the geo-mean of the
ratios and the worst module against each peer, and the same over all the
real modules (every set but ours).
"""
import math
import sys

RATE = 44100
PEERS = ("xmp", "openmpt123")
TOLERANCE = 0.01  # frames a peer may write more or fewer than ours, as a share


def main():
    modules = {}  # (set, module) -> {player: (frames, cpu)}
    order = []
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if len(fields) != 5:
                continue
            key = (fields[0], fields[1])
            if key not in modules:
                modules[key] = {}
                order.append(key)
            modules[key][fields[2]] = (int(fields[3]), float(fields[4]))

    def speed(result):
        frames, cpu = result
        return frames / RATE / max(cpu, 0.001)

    print("%-18s %-24s %8s %8s %10s %9s %15s" % ("set", "module", "ours", "xmp", "openmpt123", "ours/xmp",
                                                 "ours/openmpt123"))
    sums = {}  # set -> {peer: [(ratio, module)]}
    for key in order:
        results = modules[key]
        ours = results.get("xmrender")
        cells = ["%8.1f" % speed(ours) if ours else "%8s" % "-"]
        ratios = []
        for peer, width in zip(PEERS, (8, 10)):
            theirs = results.get(peer)
            cells.append("%*.1f" % (width, speed(theirs)) if theirs else "%*s" % (width, "-"))
            if ours and theirs:
                ratio = speed(ours) / speed(theirs)
                comparable = abs(theirs[0] - ours[0]) <= TOLERANCE * ours[0]
                ratios.append(("%.2f" % ratio) + ("" if comparable else " !"))
                if comparable:
                    sums.setdefault(key[0], {}).setdefault(peer, []).append((ratio, key[1]))
            else:
                ratios.append("-")
        print("%-18s %-24s %s %9s %15s" % (key[0], key[1][:24], " ".join(cells), ratios[0], ratios[1]))
    print("(!: that player wrote more than 1 % more or fewer frames than ours; -: it failed)")
    print()
    print("%-18s %8s %26s %8s %26s" % ("set", "geo-mean", "worst against xmp", "geo-mean", "worst against openmpt123"))
    groups = [(name, sums[name]) for name in sorted(sums, key=lambda n: (n != "ours", n))]
    real = [name for name in sums if name not in ("ours", "given")]
    if len(real) > 1:
        groups.append(("all real", {peer: [r for name in real for r in sums[name].get(peer, [])] for peer in PEERS}))
    for name, found_by_peer in groups:
        cells = []
        for peer in PEERS:
            found = found_by_peer.get(peer, [])
            if not found:
                cells += ["%8s" % "-", "%26s" % "-"]
                continue
            geo = math.exp(sum(math.log(r) for r, _ in found) / len(found))
            worst = min(found)
            cells += ["%8.2f" % geo, "%26s" % ("%.2f %s" % (worst[0], worst[1][:20]))]
        print("%-18s %s" % (name, " ".join(cells)))


if __name__ == "__main__":
    main()
