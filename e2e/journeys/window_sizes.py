"""Windows on a small screen, sized by the user with the mouse: everything opens wholly on the
screen; a window that cannot be resized keeps its size when its edge is dragged; a form made
larger gives the room to its pages and keeps its buttons at their edges, and made as small as it
goes shows nothing over anything else and no text cut."""

from harness import check, control, wait_for
from journeys.commands import lasting_problems, within_reach
from journeys.common import FRAME, app_windows, exit_program, first_start, menu, start_again

SMALL_SCREEN = "1024x768x24"
# Controls a user reads or uses; groups, sheets and pictures lie under others by design.
LEAF_KINDS = {1, 2, 8, 9, 10, 12, 14, 15, 16, 17, 21, 33, 34}


def overlapping(w):
    """Pairs of visible controls drawn over each other."""
    shown = [c for c in w["controls"] if c.get("visible") and "x" in c and c["kind"] in LEAF_KINDS
             and c["w"] > 2 and c["h"] > 2]
    return [(a.get("name") or a["text"], b.get("name") or b["text"])
            for i, a in enumerate(shown) for b in shown[i + 1:]
            if min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"]) > 2
            and min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"]) > 2]


def drag_corner(s, p, w, dx, dy):
    """Drags the bottom right corner of the window's frame by dx, dy; returns the window after."""
    x, y = w["fx"] + w["fw"] - 2, w["fy"] + w["fh"] - 2
    # The hand comes to the corner from inside the window: a child of the frame takes its resize
    # grip from the pointer's arrival.
    s.x(s.move_argv(x - 20, y - 20), check_rc=True)
    s.drag(x, y, x + dx, y + dy)
    last = [None]

    def settled():
        now = [x for x in p.windows() if x["winid"] == w["winid"] and x["procedure"] == w["procedure"]]
        key = now and (now[0]["fw"], now[0]["fh"])
        steady = key == last[0]
        last[0] = key
        return now[0] if steady and now else None
    return wait_for(settled, 5, interval=0.3, what="the window to settle after the drag")


def inside(w, c):
    """A control's place measured from the window's client area: left, top, right and bottom gaps."""
    return (c["x"] - w["x"], c["y"] - w["y"], w["x"] + w["w"] - c["x"] - c["w"], w["y"] + w["h"] - c["y"] - c["h"])


def small_screen(s):
    p, frame = first_start(s)
    p.window(procedure="BrowseSchedule", shot=False)
    for w in app_windows(p):
        problems = lasting_problems(s, p, w)
        check(not problems, "at start-up on a %s screen: %s" % (SMALL_SCREEN, problems))

    # A dialog that cannot be resized keeps its size against the mouse.
    menu(s, p, frame, "File", "Options...")
    options = p.window(procedure="Setup")
    for dx, dy in ((120, 80), (-300, -200)):
        after = drag_corner(s, p, options, dx, dy)
        check((after["fw"], after["fh"]) == (options["fw"], options["fh"]),
              "the Options dialog, dragged at its corner by %s, went from %s to %s" %
              ((dx, dy), (options["fw"], options["fh"]), (after["fw"], after["fh"])))
    s.key("Escape", window=options)
    p.gone(procedure="Setup")

    # A resizable form: larger, its pages take the room and OK and Cancel keep to the corner.
    menu(s, p, frame, "File", "New", "Task...")
    form = p.window(procedure="UpdateSchedule")
    larger = drag_corner(s, p, form, 60, 60)
    s.shoot_window(larger)
    check(larger["fw"] >= form["fw"] + 50 and larger["fh"] >= form["fh"] + 50,
          "the task form did not grow: %s to %s" % ((form["fw"], form["fh"]), (larger["fw"], larger["fh"])))
    pages, pages_now = [next(c for c in w["controls"] if c["name"] == "?CurrentTab") for w in (form, larger)]
    check(pages_now["w"] >= pages["w"] + 50 and pages_now["h"] >= pages["h"] + 50,
          "the form's pages did not grow with it: %s to %s" % ((pages["w"], pages["h"]), (pages_now["w"], pages_now["h"])))
    for name in ("?OK", "?Cancel"):
        was, now = [next(c for c in w["controls"] if c["name"] == name) for w in (form, larger)]
        # Within the rounding of dialog units to pixels.
        check(all(abs(a - b) <= 2 for a, b in zip(inside(form, was)[2:], inside(larger, now)[2:])),
              "%s does not keep its place at the bottom right: gaps %s before, %s after" %
              (name, inside(form, was)[2:], inside(larger, now)[2:]))
    # As small as it goes: nothing over anything else, no text cut, nothing outside.
    smallest = drag_corner(s, p, larger, -(larger["fw"] - 80), -(larger["fh"] - 60))
    s.shoot_window(smallest)
    check(smallest["fw"] < larger["fw"], "the task form did not shrink")
    problems = lasting_problems(s, p, smallest) + ["%r over %r" % pair for pair in overlapping(smallest)]
    check(not problems, "the task form at its least size %s: %s" % ((smallest["fw"], smallest["fh"]), problems))
    s.key("Escape", window=smallest)
    p.gone(procedure="UpdateSchedule")

    # A list in the frame, made as small as it goes: its tab captions stay whole.
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "To Do List")
    todo = p.window(procedure="BrowseToDoList")
    least = drag_corner(s, p, todo, -(todo["fw"] - 60), -(todo["fh"] - 60))
    s.shoot_window(least)
    check(least["fw"] < todo["fw"], "the to-do list did not shrink: %s to %s" % ((todo["fx"], todo["fy"], todo["fw"], todo["fh"]), (least["fx"], least["fy"], least["fw"], least["fh"])))
    problems = lasting_problems(s, p, least) + ["%r over %r" % pair for pair in overlapping(least)]
    check(not problems, "the to-do list at its least size %s: %s" % ((least["fw"], least["fh"]), problems))
    exit_program(s, p, p.window(procedure=FRAME, shot=False))


small_screen.screen = SMALL_SCREEN


VERY_SMALL_SCREEN = "800x600x24"


def title_bar(w):
    """A point on the window's title bar, clear of its buttons."""
    return w["fx"] + w["fw"] // 3, w["fy"] + max(3, (w["vy"] - w["fy"]) // 2)


def frame_place(w):
    return (w["fx"], w["fy"], w["fw"], w["fh"])


def same_place(a, b):
    """Equal within the rounding of a stored place's dialog units to pixels."""
    return all(abs(x - y) <= 2 for x, y in zip(a, b))


def toggled(s, p, w, procedure):
    """Double-clicks the window's title bar, as a user maximises and restores; returns the window
    once its place holds still and differs from before."""
    s.click(*title_bar(w), double=True)
    last = [None]

    def settled():
        now = [x for x in p.windows() if x["procedure"] == procedure and x["fw"] > 1]
        key = now and frame_place(now[-1])
        steady = key and key == last[0] and key != frame_place(w)
        last[0] = key
        return now[-1] if steady else None
    return wait_for(settled, 8, interval=0.3, what="%s to change its size after a double-click on its title" % procedure)


def maximise_restore(s):
    """On an 800 x 600 screen the frame opens wholly on it; a double-click on its title bar
    maximises it and another gives back its place and size; closed maximised, it opens maximised
    again and restores to the size it had before; closed restored, it opens restored."""
    sw, sh = (int(v) for v in s.screen.split("x")[:2])
    p, frame = first_start(s)
    p.window(procedure="BrowseSchedule", shot=False)
    frame = p.window(procedure=FRAME)
    problems = lasting_problems(s, p, frame)
    check(not problems, "at start-up on a %s screen: %s" % (s.screen, problems))
    was = frame_place(frame)
    big = toggled(s, p, frame, FRAME)
    s.shoot_window(big)
    check(big["fw"] >= sw - 4 and big["fh"] > was[3], "the frame did not maximise: %s to %s" % (was, frame_place(big)))
    back = toggled(s, p, big, FRAME)
    check(same_place(frame_place(back), was), "the frame, maximised and restored, went from %s to %s" % (was, frame_place(back)))
    exit_program(s, p, back)

    # Closed restored after a maximise: it opens at its own size, not maximised.
    p, frame = start_again(s)
    frame = p.window(procedure=FRAME)
    check(same_place(frame_place(frame), was), "the frame closed restored reopened at %s, not %s" % (frame_place(frame), was))
    big = toggled(s, p, frame, FRAME)
    exit_program(s, p, big)

    # Closed maximised: it opens maximised and restores to its earlier size.
    p, frame = start_again(s)
    frame = p.window(procedure=FRAME)
    check(frame["fw"] >= sw - 4, "the frame closed maximised reopened at %s" % (frame_place(frame),))
    back = toggled(s, p, frame, FRAME)
    s.shoot_window(back)
    check(same_place(frame_place(back)[2:], was[2:]), "the frame reopened maximised restored to %s, not %s" % (frame_place(back), was))
    exit_program(s, p, back)


maximise_restore.screen = VERY_SMALL_SCREEN


def fills_area(w):
    """A child of the frame maximised: it takes the frame's whole window area."""
    return w["fw"] >= w["aw"] - 4 and w["fh"] >= w["ah"] - 4


def child_state(s):
    """A list in the frame, minimised with its own button, comes back from its icon at its place;
    closed maximised, it opens maximised again and its restore button (in the frame's menu bar
    while it is maximised) gives back its own size."""
    p, frame = first_start(s)
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "To Do List")
    todo = p.window(procedure="BrowseToDoList")
    was = frame_place(todo)
    # The child's title bar buttons, right to left: close, maximise, minimise.
    title_y = todo["fy"] + 11
    s.click(todo["fx"] + todo["fw"] - 54, title_y)
    icon = wait_for(lambda: next((w for w in p.windows() if w["procedure"] == "BrowseToDoList" and w["fh"] < 40), None),
                    5, what="the to-do list to become an icon")
    s.shoot("minimised-child")
    check(within_reach(icon), "the minimised to-do list lies outside the frame's area: %s" % (frame_place(icon),))
    s.click(icon["fx"] + 140, icon["fy"] + 11)  # its restore button
    back = wait_for(lambda: next((w for w in p.windows() if w["procedure"] == "BrowseToDoList" and w["fh"] > 40), None),
                    5, what="the to-do list to come back from its icon")
    check(same_place(frame_place(back), was), "the to-do list came back from its icon at %s, not %s" % (frame_place(back), was))

    s.click(back["fx"] + back["fw"] - 34, title_y)  # maximise
    wait_for(lambda: fills_area(p.window(procedure="BrowseToDoList", shot=False)), 5,
             what="the to-do list to fill the frame's area")
    exit_program(s, p)

    p, frame = start_again(s)
    menu(s, p, p.window(procedure=FRAME, shot=False), "View", "To Do List")
    reopened = p.window(procedure="BrowseToDoList")
    frame = p.window(procedure=FRAME)
    check(fills_area(reopened), "the to-do list closed maximised reopened restored: %s" % (frame_place(reopened),))
    # Its controls take the room as they do when it is maximised by hand.
    gaps = [inside(w, control(w, "?Close"))[2:] for w in (todo, reopened)]
    check(all(abs(a - b) <= 2 for a, b in zip(*gaps)),
          "the to-do list reopened maximised keeps Close away from its corner: gaps %s at first, %s now" % tuple(gaps))
    menu_bar_y = min(b["y"] for b in frame["bars"] if b["kind"] == "QAction") + 8
    s.click(frame["fx"] + frame["fw"] - 33, menu_bar_y)  # the child's restore button
    wait_for(lambda: not fills_area(p.window(procedure="BrowseToDoList", shot=False)), 5,
             what="the to-do list to be restored")
    restored = p.window(procedure="BrowseToDoList")
    check(same_place(frame_place(restored)[2:], was[2:]),
          "the to-do list reopened maximised restored to %s, not its size %s" % (frame_place(restored), was))
    s.shoot_window(restored)
    # Whole inside the frame, not beyond what the frame's area shows without scrolling.
    frame = p.window(procedure=FRAME, shot=False)
    check(frame["fx"] <= restored["fx"] and restored["fx"] + restored["fw"] <= frame["fx"] + frame["fw"] and
          restored["fy"] + restored["fh"] <= frame["fy"] + frame["fh"],
          "the to-do list restored lies outside its frame: %s in %s" % (frame_place(restored), frame_place(frame)))
    exit_program(s, p)


child_state.screen = SMALL_SCREEN
