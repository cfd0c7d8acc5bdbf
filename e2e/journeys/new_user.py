"""What a new user trips over: stray keys on the task form, the script-action picker's windows,
typed dates, lists that follow other windows' and programs' changes."""

from harness import Failure, check, control, read_png, wait_for
from journeys.common import bar_item, click_box, first_start, menu
from journeys.program_task import ACTION_PICKER, ITEM_FORM
from journeys.tasks import FORM, choose_tab, fill_basics, form


def focused(window):
    return [c["name"] for c in window["controls"] if c.get("focused")]


def tab_click_then_keys_saves_nothing(s):
    """A click on a tab of a new task's form puts the focus on that page's first field, never on a
    button; Space and a sentence typed then land in the field, replacing the message the form
    filled in, and save nothing."""
    p, frame = first_start(s)
    menu(s, p, frame, "File", "New", "Task...")
    form(p, shot=True)
    fill_basics(s, p, "Pay the rent")
    for tab in ("?Tab:Scheduling", "?Tab:Options", "?Tab:Basics", "?Tab:Message"):
        f = choose_tab(s, p, tab)
        at = focused(f)
        check(at and all(not n.startswith("?OK") and not n.startswith("?Cancel") for n in at),
              "after a click on %s the focus is on a field of its page, not on %s" % (tab, at))
    check(focused(f) == ["?SCH:Message"], "the Message tab focuses the message: %s" % focused(f))
    check(control(f, "?SCH:Message")["text"].strip() == "Pay the rent",
          "the form filled in the message from the description: %r" % control(f, "?SCH:Message")["text"])
    s.key("space")
    s.type("Call the bank")
    f = form(p, shot=True)
    check(control(f, "?SCH:Message")["text"] == " Call the bank",
          "Space and the letters replaced the filled-in message: %r" % control(f, "?SCH:Message")["text"])
    check([w for w in p.windows() if w["procedure"] == FORM], "the task form is still open")
    saved = [r["Description"] for r in s.records("SCHEDULE") if r["Description"].strip()]
    check(not saved, "no task saved while typing: %s" % saved)



def painted(s, w):
    """Whether the window's inside shows more than one colour (an unpainted window is black)."""
    _, _, rows = read_png(s.shoot("inside", 0, (w["x"], w["y"], w["w"], w["h"])))
    return len({px for row in rows[::4] for px in row[::4]}) > 1


def picker_actions_open_windows(s, part=None):
    """The Script toolbar's wizard, on its script page: every action the picker offers opens a
    mapped, painted window in front of the wizard that closes again, and the wizard then takes
    clicks as before. In two parts (1: the first, third, ... action; 2: the others), each a test
    of its own: all of them outlasted the time limit on a loaded two-core machine."""
    p, frame = first_start(s, None, "/I")
    s.activate(frame)
    click_box(s, bar_item(frame, "Script"))
    wizard = p.window(procedure=FORM, title="Script Wizard")
    s.type_into(wizard, "?SCH:Description", "Every action")
    s.click_control(form(p), "?Next")
    wait_for(lambda: control(form(p), "?NewItem").get("visible"), 10, what="the wizard's script page")
    s.click_control(form(p), "?NewItem")
    picker = p.window(procedure=ACTION_PICKER)
    actions = [c["name"] for c in picker["controls"] if c["name"].startswith("?Radio:") and c.get("visible")]
    check("?Radio:Other..." in actions, "the picker offers Other...: %s" % actions)
    if part is not None:
        actions = actions[part - 1::2]
    s.key("Escape")
    p.gone(procedure=ACTION_PICKER)
    if [w for w in p.windows() if w["procedure"] == ITEM_FORM]:
        s.key("Escape")
        p.gone(procedure=ITEM_FORM)
    problems = []

    def items():
        return sum(len(c.get("rows", [])) for c in form(p)["controls"] if "headers" in c)
    for action in actions:
        s.click_control(form(p), "?NewItem")
        picker = p.window(procedure=ACTION_PICKER, shot=False)
        if not control(picker, action).get("enabled"):
            s.key("Escape")
            p.gone(procedure=ACTION_PICKER)
            if [w for w in p.windows() if w["procedure"] == ITEM_FORM]:
                s.key("Escape")
                p.gone(procedure=ITEM_FORM)
            continue
        before = {w["winid"] for w in p.windows()}
        rows = items()
        s.click_control(picker, action)
        s.click_control(p.window(procedure=ACTION_PICKER, shot=False), "?OK")
        p.gone(procedure=ACTION_PICKER)

        def opened():
            new = [w for w in p.windows() if w["winid"] not in before and w["class"] != "QMenu"
                   and w["procedure"] != ACTION_PICKER]
            return new or (items() > rows and ["listed"])
        try:
            new = wait_for(opened, 10, what="%s to open a window" % action)[-1]
            if new != "listed":  # an action without settings ("...End If") is listed at once
                w = p.window(procedure=new["procedure"] or None, title=new["title"], timeout=10)
                if not painted(s, w):
                    problems.append("%s: %r shows unpainted" % (action, w["title"]))
                s.activate(w)
        except Failure as e:
            problems.append("%s: %s" % (action, e))
        # Closed again by Escape (a form, then what it opened from), back to the wizard alone.
        for _ in range(3):
            if not [w for w in p.windows() if w["winid"] not in before]:
                break
            s.key("Escape")
            try:
                wait_for(lambda: not [w for w in p.windows() if w["winid"] not in before], 5)
            except Failure:
                pass
        left = [w["title"] for w in p.windows() if w["winid"] not in before]
        check(not left, "after %s the windows it opened closed again: %s left" % (action, left))
    check(not problems, "\n".join(problems))
    # The wizard takes clicks: Back leads to its first page.
    s.click_control(form(p), "?Back")
    wait_for(lambda: control(form(p), "?SCH:Description").get("visible"), 10, what="the wizard to go back")


def picker_actions_open_windows_first(s):
    picker_actions_open_windows(s, part=1)


def picker_actions_open_windows_second(s):
    picker_actions_open_windows(s, part=2)



def typed_dates_read_as_shown(s):
    """A start date typed with numbers reads in the order the program shows numeric dates (month
    first here, as the status bar's "12/14/26"), and ISO 8601 reads too; the field shows the date
    it read in its own form."""
    p, frame = first_start(s, None, "/I")
    menu(s, p, frame, "File", "New", "Task...")
    fill_basics(s, p, "Dates typed")
    for typed, shown in (("12/10/2027", "10 DEC 27"), ("2027-12-13", "13 DEC 27"), ("1/4/28", " 4 JAN 28")):
        f = choose_tab(s, p, "?Tab:Scheduling")
        s.type_into(f, "?SCH:Date", typed)
        s.key("Tab")
        wait_for(lambda: control(form(p), "?SCH:Date")["text"].strip() == shown.strip(), 5,
                 what="%r to show as %r; it shows %r" % (typed, shown, control(form(p), "?SCH:Date")["text"]))
