"""Windows come in front where the user expects them: a child the user opens inside the frame is
the one in front, a window the frame waits for stays above the frame, and Esc closes them."""

import time

from harness import Failure, check, wait_for
from journeys.common import FRAME, first_start, menu
from journeys.first_hour import focused
from journeys.records import add_todo, click_row, list_rows, row_with
from journeys.tasks import FORM, LIST


def stacking(s):
    """The screen's top-level windows, lowest first, as X window numbers (the X server's own order)."""
    return s.program_windows_stacked()


def event_log_over_list(s):
    """View > Event Log while the schedule list is open: once its file dialog is answered by Enter,
    the viewer is the child in front, holding the focus; Esc closes it, and the list is left."""
    p, frame = first_start(s)
    p.window(procedure=LIST)
    menu(s, p, frame, "View", "Event Log")
    dialog = p.window(title="Select LOG file")
    s.key("Return", window=dialog)
    p.gone(title="Select LOG file")

    def in_front():
        v = p.window(procedure="ViewAscii:Log", shot=False)
        return v if v.get("front") and focused(v) else None
    try:
        wait_for(in_front, 5)
    except Failure:
        pass  # said below, with what is in front instead
    s.shoot("event log in front", 0)
    check(in_front(), "the viewer is in front with the focus; in front: %s, focused: %s" %
          ([w["title"] for w in p.windows() if w.get("front")], [w["title"] for w in p.windows() if focused(w)]))
    s.key("Escape")
    p.gone(procedure="ViewAscii:Log", timeout=5)
    check(p.window(procedure=LIST, shot=False), "the schedule list is still open")


def called_window_over_frame(s):
    """Tools > Housekeeping waits for the user: a click on the frame's title bar leaves it above the
    frame, with the keys, and so does its question: Esc answers the question (No), then closes
    Housekeeping."""
    p, frame = first_start(s)
    menu(s, p, frame, "Tools", "Housekeeping")
    box = p.window(procedure="Housekeeping")
    frame = p.window(procedure="Main", shot=False)
    x = frame["fx"] + 60
    y = frame["fy"] + (frame["y"] - frame["fy"]) // 4
    check(not (box["fx"] <= x < box["fx"] + box["fw"] and box["fy"] <= y < box["fy"] + box["fh"]),
          "the frame's title bar shows beside Housekeeping at %d,%d" % (x, y))

    def click_frame_then(what, window):
        """Clicks the frame's title bar; `window` is then above the frame and the active one."""
        s.click(x, y)
        time.sleep(0.5)  # the window manager restacks

        def above():
            order = stacking(s)
            mine = int(window()["winid"]), int(frame["winid"])
            return all(w in order for w in mine) and order.index(mine[0]) > order.index(mine[1]) and window()["active"]
        try:
            wait_for(above, 5)
        except Failure:
            pass  # said below, with the order the windows are in
        s.shoot("%s after a click on the frame" % what, 0)
        check(above(), "%s stays above the frame, with the keys, after a click on the frame: %s; active: %s" %
              (what, stacking(s), [w["title"] or w["class"] for w in p.windows() if w["active"]]))

    click_frame_then("Housekeeping", lambda: p.window(procedure="Housekeeping", shot=False))
    s.click_control(p.window(procedure="Housekeeping", shot=False), "?RemoveDisabled")
    question = lambda: wait_for(lambda: p.windows(cls="QMessageBox"), 5, what="the question")[0]
    click_frame_then("the question", question)
    s.key("Escape")
    wait_for(lambda: not p.windows(cls="QMessageBox"), 5, what="Esc to answer the question")
    wait_for(lambda: [w for w in p.windows(procedure="Housekeeping")
                      if w["procedure"] == "Housekeeping" and w["active"]], 5,
             what="Housekeeping to hold the keys again")
    s.key("Escape")
    p.gone(procedure="Housekeeping", timeout=5)


def click_after_form_dragged(s):
    """The task form, a window of its own, covers rows of the To Do list, which lies behind the
    schedule list in the frame; dragged upward by its title bar with the mouse, out of their way,
    it leaves them to one click: the row clicked is the chosen one at once, and the To Do list
    comes in front with the keys and stays there."""
    p, frame = first_start(s)
    for text, priority in (("Water the plants", 1), ("Post the letters", 2), ("Call the garage", 3)):
        add_todo(s, p, frame, text, priority)
    # The frame low on the screen: the form, taller than the list's rows lie from the screen's top,
    # has room above them to be dragged to.
    frame = p.window(procedure=FRAME, shot=False)
    low = int(s.screen.split("x")[1]) - frame["fh"] - 10
    s.x(["xdotool", "windowmove", "--sync", frame["winid"], "0", str(low)], check_rc=True)
    wait_for(lambda: p.window(procedure=FRAME, shot=False)["fy"] > frame["fy"], 5, what="the frame to move down")
    todos = "BrowseToDoList"
    click_row(s, row_with(p, todos, "Water the plants"))
    wait_for(lambda: row_with(p, todos, "Water the plants")["selected"], 5, what="the first to-do chosen")
    s.bring_forward(p.window(procedure=LIST, shot=False))
    wait_for(lambda: not p.window(procedure=todos, shot=False)["front"], 5, what="the schedule list in front")
    target = row_with(p, todos, "Call the garage")
    check(not target["selected"], "the last to-do is not chosen before the click")

    menu(s, p, p.window(procedure=FRAME, shot=False), "File", "New", "Task...")
    form = p.window(procedure=FORM)
    # The form is put over the last row, its bottom edge a little below it.
    fx = target["x"] + 10
    fy = target["cy"] + 40 - form["fh"]
    s.x(["xdotool", "windowmove", "--sync", form["winid"], str(fx), str(max(0, fy))], check_rc=True)
    covering = lambda w: w["fx"] <= target["cx"] < w["fx"] + w["fw"] and w["fy"] <= target["cy"] < w["fy"] + w["fh"]
    form = wait_for(lambda: [w for w in p.windows(procedure=FORM) if w["procedure"] == FORM and covering(w)], 5,
                    what="the task form over the last to-do")[0]
    # The user last worked in the frame: the form stays above it, without the keys.
    s.activate(p.window(procedure=FRAME, shot=False))
    s.shoot("task form over the list", 0)

    # Dragged upward by its title bar until it leaves the row free.
    s.drag_window(form, 0, -(form["fy"] + form["fh"] - target["y"] + 30))
    wait_for(lambda: [w for w in p.windows() if w["procedure"] == FORM and not covering(w)
                      and w["fy"] + w["fh"] < target["y"]], 5, what="the dragged form to leave the row")
    s.shoot("task form dragged upward", 0)

    row = row_with(p, todos, "Call the garage")
    check((row["cx"], row["cy"]) == (target["cx"], target["cy"]), "the row stayed where it was: %s" % row)
    s.click(row["cx"], row["cy"])
    try:
        wait_for(lambda: row_with(p, todos, "Call the garage")["selected"], 3)
    except Failure:
        pass  # said below, with what the list shows
    s.shoot("after one click on the row", 0)
    chosen = [r["cells"] for r in list_rows(p, todos) if r["selected"]]
    check(row_with(p, todos, "Call the garage")["selected"],
          "one click on the row the form had covered chooses it; chosen: %s" % chosen)
    try:
        wait_for(lambda: (lambda w: w["front"] and focused(w))(p.window(procedure=todos, shot=False)), 5)
    except Failure:
        pass  # said below, with what is in front
    for look in ("at once", "a moment later"):
        if look != "at once":
            time.sleep(1)  # the schedule list, active before, has had its share of the frame's activation
        w = p.window(procedure=todos, shot=False)
        check(w["front"] and focused(w), "one click brings the To Do list in front of the schedule list, with the "
              "keys (%s); in front: %s, focused: %s" %
              (look, [x["title"] for x in p.windows() if x.get("front")], focused(w)))
