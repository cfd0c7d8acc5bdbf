"""Four windows as a user sees them, at the default font and one size larger (each shot into the
journey's pictures): the contacts list's number column holds an international number whole, the
Clipboard Manager's bottom edge shows above the frame's status bar, the To Do list's column
headers read whole, and the script wizard's explanation reads as one text."""

from harness import check, control, wait_for
from journeys.common import FRAME, bar_item, click_box, first_start, menu
from journeys.tasks import FORM, form

PHONE = "+44 20 7946 0000"
SCRIPT_INTRO = ("A script consists of one or several actions, which can be added one at a time or en masse "
                "through templates.")


def column(window, name, header):
    """The header cell (place and needs) of the list `name`'s column `header`."""
    lst = control(window, name)
    for text, cell in zip(lst["headers"], lst["header_cells"]):
        if text.strip() == header:
            return cell
    raise AssertionError("the list %s has no column %r: %s" % (name, header, lst["headers"]))


def contacts_number_whole(s, p, frame):
    menu(s, p, frame, "View", "Contacts")
    s.click_control(p.window(procedure="BrowseContacts"), "?Insert")
    entry = p.window(procedure="UpdateContacts")
    s.type_into(entry, "?C_:LastName", "Hartley")
    s.type_into(entry, "?C_:WorkDayPhone", PHONE)
    s.key("Tab")
    s.click_control(p.window(procedure="UpdateContacts", shot=False), "?OK")
    p.gone(procedure="UpdateContacts")
    browse = wait_for(lambda: [w for w in p.windows(procedure="BrowseContacts")
                               if w["procedure"] == "BrowseContacts" and
                               any(PHONE in c for l in w["controls"] for r in l.get("rows", []) for c in r["cells"])],
                      10, what="the contact in the list")[0]
    s.shoot_window(browse)
    cell = column(browse, "?Browse:1", "Business #")
    check(cell["cells_need"] <= cell["w"], "the number %s shows whole in its column: needs %d px, has %d" %
          (PHONE, cell["cells_need"], cell["w"]))


def clipboard_above_status_bar(s, p, frame):
    s.activate(frame)
    click_box(s, bar_item(frame, "Clipboard"))
    clip = p.window(procedure="BrowseClipboard")
    s.shoot_window(clip)
    frame = p.window(procedure=FRAME, shot=False)
    s.shoot("Main-with-Clipboard", 0, (frame["fx"], frame["fy"], frame["fw"], frame["fh"]))
    check(clip["fy"] + clip["fh"] < clip["ay"] + clip["ah"],
          "the Clipboard Manager's bottom edge (%d) lies above the frame's status bar (%d)" %
          (clip["fy"] + clip["fh"], clip["ay"] + clip["ah"]))


def todo_headers_whole(s, p, frame):
    menu(s, p, frame, "View", "To Do List")
    todos = p.window(procedure="BrowseToDoList")
    s.shoot_window(todos)
    lst = control(todos, "?Browse:1")
    for text, cell in zip(lst["headers"], lst["header_cells"]):
        if text.strip() and cell["w"] > 0:
            check(cell["header_need"] <= cell["w"], "the To Do list's header %r shows whole: needs %d px, has %d" %
                  (text.strip(), cell["header_need"], cell["w"]))


def script_intro_one_text(s, p, frame):
    s.activate(frame)
    click_box(s, bar_item(frame, "Script"))
    wizard = p.window(procedure=FORM, title="Script Wizard")
    s.type_into(wizard, "?SCH:Description", "Type a greeting")
    s.click_control(form(p), "?Next")
    intro = wait_for(lambda: [c for c in form(p)["controls"] if c.get("name") == "?ScriptIntro" and c.get("visible")],
                     10, what="the script page's explanation")[0]
    s.shoot_window(form(p))
    check(intro["text"] == SCRIPT_INTRO, "the explanation reads as one text: %r" % intro["text"])
    check(intro["fits"], "the explanation fits its room: needs %d px, has %d" % (intro["need"], intro["have"]))


def four_windows(s):
    p, frame = first_start(s, None, "/I")
    contacts_number_whole(s, p, frame)
    clipboard_above_status_bar(s, p, frame)
    todo_headers_whole(s, p, frame)
    script_intro_one_text(s, p, frame)


def four_windows_larger_font(s):
    # 9 points drawn as 10, the places of the inspection channel still the screen's.
    s.env["QT_FONT_DPI"] = "107"
    s.env["QT_ENABLE_HIGHDPI_SCALING"] = "0"
    four_windows(s)
