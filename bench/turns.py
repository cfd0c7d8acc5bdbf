"""The timing loop of the program drivers: ours and the peers run by turns, round after round, so
that each meets the same load on a shared machine; the medians are then compared, each figure
printed with the load beside it (the drivers print their own lines)."""


def load(fields=1):
    """The load average as /proc/loadavg gives it: of the last minute, or with fields=3 of the last
    1, 5 and 15 minutes, separated by spaces."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:fields])


def by_turns(rounds, contenders, alternate=False, after_run=None, after_round=None):
    """Runs each of `contenders`, pairs (name, run), once a round for `rounds` rounds, in the order
    given; with `alternate` the order is reversed every other round, so that none always runs
    first. run(round) returns the run's figure (a time, or a tuple of figures); after_run(round,
    name, figure) follows each run and after_round(round) ends each round (rounds count from 0).
    Returns the figures by name, in round order."""
    figures = {name: [] for name, _ in contenders}
    for r in range(rounds):
        order = list(contenders)
        if alternate and r % 2:
            order.reverse()
        for name, run in order:
            figure = run(r)
            figures[name].append(figure)
            if after_run:
                after_run(r, name, figure)
        if after_round:
            after_round(r)
    return figures
