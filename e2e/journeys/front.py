"""Windows come in front where the user expects them: a child the user opens inside the frame is
the one in front, a window the frame waits for stays above the frame, and Esc closes them."""

import time

from harness import Failure, check, wait_for
from journeys.common import first_start, menu
from journeys.first_hour import focused
from journeys.tasks import LIST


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
    question = lambda: wait_for(lambda: [w for w in p.windows() if w["class"] == "QMessageBox"], 5, what="the question")[0]
    click_frame_then("the question", question)
    s.key("Escape")
    wait_for(lambda: not [w for w in p.windows() if w["class"] == "QMessageBox"], 5, what="Esc to answer the question")
    wait_for(lambda: [w for w in p.windows() if w["procedure"] == "Housekeeping" and w["active"]], 5,
             what="Housekeeping to hold the keys again")
    s.key("Escape")
    p.gone(procedure="Housekeeping", timeout=5)
