"""Quit and start again: windows come back where they were, at the same size; a second start
raises the first instead of running twice."""

from harness import check, wait_for
from journeys.common import FRAME, exit_program, first_start, menu, start_again

TOLERANCE = 1  # pixels


def place(w):
    return (w["fx"], w["fy"], w["fw"], w["fh"])


def same_place(before, after):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(place(before), place(after)))


def second_start_raises_first(s):
    p, frame = first_start(s)
    s.x(["xdotool", "windowminimize", "--sync", frame["winid"]], check_rc=True)
    wait_for(lambda: not s.is_viewable(frame["winid"]), 5, what="the frame to be minimised")
    second = s.start("ov98", wait=False)
    code = second.wait_exit(20)
    check(code == 0, "the second start ended with exit code %s" % code)
    check(p.running(), "the first instance still runs")
    raised = wait_for(lambda: [w for w in p.windows() if w["procedure"] == FRAME and not w["minimized"]
                               and s.is_viewable(w["winid"])], 10, what="the first instance's frame to come back")
    # The window manager maps the frame before it hands it the keys, and the program learns of the
    # focus after that: the frame is waited for as active, not looked at the moment it is seen.
    s.shoot_window(raised[0])
    wait_for(lambda: [w for w in p.windows() if w["procedure"] == FRAME and w["active"]], 10,
             what="the first instance's frame to become the active window")
    exit_program(s, p)


def positions_kept(s):
    p, frame = first_start(s)
    # The user moves and sizes the frame.
    s.x(["xdotool", "windowsize", "--sync", frame["winid"], "1100", "900"], check_rc=True)
    s.x(["xdotool", "windowmove", "--sync", frame["winid"], "60", "40"], check_rc=True)
    frame = wait_for(lambda: [w for w in p.windows(procedure=FRAME) if w["procedure"] == FRAME and w["fw"] >= 1090
                              and abs(w["fx"] - 60) <= 10][0:1], 5, what="the frame to move")[0]
    tasks = p.window(procedure="BrowseSchedule")

    # A window closed and opened again three times comes back where it was.
    again = tasks
    for cycle in range(3):
        s.click_control(again, "Close")
        p.gone(procedure="BrowseSchedule")
        menu(s, p, frame, "View", "Schedule")
        again = p.window(procedure="BrowseSchedule")
        check(same_place(tasks, again), "the schedule list stays at %s, not %s (cycle %d)" %
              (place(tasks), place(again), cycle + 1))

    exit_program(s, p, frame)
    p2, frame2 = start_again(s)
    check(same_place(frame, frame2), "the frame comes back at %s, not %s" % (place(frame), place(frame2)))
    tasks2 = p2.window(procedure="BrowseSchedule")
    check(same_place(tasks, tasks2), "the schedule list comes back at %s, not %s" % (place(tasks), place(tasks2)))
    exit_program(s, p2, frame2)


def two_starts_on_empty_folder(s):
    """Two starts at once on a new user's empty data folder: one asks for the folder while the other
    waits without asking; the answer opens the one frame, and the waiting start hands over to it
    and ends."""
    from journeys.common import DATA_DIALOG_TITLE

    def asking(p):
        # A start that waits for the other has no event loop yet: its channel does not answer.
        try:
            return [w for w in p.snapshot() if w["visible"] and w["title"].startswith(DATA_DIALOG_TITLE)]
        except (OSError, ValueError):
            return []
    a = s.start("ov98", wait=False)
    b = s.start("ov98", wait=False)
    first = wait_for(lambda: [p for p in (a, b) if p.running() and asking(p)], 30,
                     what="one of the two starts to ask for the data folder")[0]
    second = b if first is a else a
    dialog = first.window(title=DATA_DIALOG_TITLE)
    check(second.running() and not asking(second), "the other start waits without asking")
    s.activate(dialog)
    s.type(s.data)
    s.key("Return")
    first.gone(title=DATA_DIALOG_TITLE)
    first.window(procedure=FRAME, timeout=20)
    code = second.wait_exit(30)
    check(code == 0, "the waiting start handed over and ended with exit code 0, not %s" % code)
    check(first.running(), "the program that asked runs on")
    exit_program(s, first)


def startup_windows_cascade(s):
    """With "Show To Do List at start up" on, the next start opens the To Do list and the Scheduled
    Tasks list a step apart, not one behind the other; moved by the user, each comes back at the
    start after where it was put."""
    from journeys.records import choose_tab
    p, frame = first_start(s)
    menu(s, p, frame, "File", "Options...")
    p.window(procedure="Setup")
    w = choose_tab(s, p, "Setup", "?Tab:StartUp")
    s.click_control(w, "?START:TODO")
    wait_for(lambda: p.window(procedure="Setup", shot=False) and
             [c for c in p.window(procedure="Setup", shot=False)["controls"]
              if c.get("name") == "?START:TODO" and c.get("checked")], 5, what="the check box to be checked")
    s.click_control(p.window(procedure="Setup", shot=False), "?OK")
    p.gone(procedure="Setup")
    exit_program(s, p, frame)

    p, frame = start_again(s)
    todo, tasks = p.window(procedure="BrowseToDoList"), p.window(procedure="BrowseSchedule")
    check(abs(todo["fx"] - tasks["fx"]) + abs(todo["fy"] - tasks["fy"]) >= 20,
          "the start-up windows open a step apart: to-do list at %s, schedule at %s" % (place(todo), place(tasks)))
    s.shoot("startup", None)
    # Part of the title bar of the one behind shows: the user brings it forward and moves it away.
    check("gx" in todo or todo.get("front"), "the to-do list's title bar can be reached: %s" % todo)
    s.bring_forward(todo)
    todo = p.window(procedure="BrowseToDoList", shot=False)
    s.drag_window(todo, 200, 0)  # within the frame's area: no scrolling
    moved = wait_for(lambda: [w for w in [p.window(procedure="BrowseToDoList", shot=False)]
                              if abs(w["fx"] - todo["fx"] - 200) <= 20], 5, what="the to-do list to move")[0]
    tasks = p.window(procedure="BrowseSchedule", shot=False)
    exit_program(s, p, frame)

    p, frame = start_again(s)
    todo2, tasks2 = p.window(procedure="BrowseToDoList"), p.window(procedure="BrowseSchedule")
    check(same_place(moved, todo2), "the to-do list comes back at %s, not %s" % (place(moved), place(todo2)))
    check(same_place(tasks, tasks2), "the schedule list comes back at %s, not %s" % (place(tasks), place(tasks2)))
    exit_program(s, p, frame)
