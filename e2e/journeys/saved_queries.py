"""A query saved from the schedule list's Query button is offered again after a restart and
selects the same tasks; once a field it names is gone (the store edited as a rename would leave
it) it is refused as no longer valid and the list stays as it was."""

import json
import os
import subprocess

from harness import check, control, wait_for
from journeys.common import exit_program, first_start, start_again

LIST = "BrowseSchedule"
QUERY = "UPPER(SCH:Description)='FILLED TASK NUMBER 2'"


def listed(p):
    w = p.window(procedure=LIST, shot=False)
    lists = [c for c in w["controls"] if "header_cells" in c]
    b = next(c for c in lists if "Description" in [h.strip().lstrip("<>") for h in c["headers"]])
    at = [h.strip().lstrip("<>") for h in b["headers"]].index("Description")
    return sorted(r["cells"][at].strip() for r in b.get("rows", []) if r["cells"][at].startswith("Filled task"))


def all_by_date(s, p):
    tab = next(c for c in p.window(procedure=LIST, shot=False)["controls"] if c.get("text") == "All by Date")
    s.click(tab["x"] + tab["w"] // 2, tab["y"] + tab["h"] // 2)
    wait_for(lambda: len(listed(p)) == 3, 10, what="the schedule list to show the three tasks")


def open_queries(s, p):
    s.click_control(p.window(procedure=LIST, shot=False), "?Query")
    return p.window(procedure="SavedQueries")


def rows(w):
    return [r["cells"][0].strip() for r in control(w, "?Queries").get("rows", [])]


def saved_query_used_again(s):
    p, frame = first_start(s)
    exit_program(s, p, frame)
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "tasks", "3"], check=True)
    p, frame = start_again(s)
    all_by_date(s, p)

    # New: the wizard (its query typed on the Manual page), then the description.
    q = open_queries(s, p)
    check(rows(q) == ["All Records", "Custom Query..."], "the Queries window before any is saved: %s" % rows(q))
    s.click_control(q, "?New")
    wizard = p.window(procedure="QueryWizard")
    s.click_control(wizard, "?Manual")
    s.type_into(p.window(procedure="QueryWizard", shot=False), "?Expression", QUERY)
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Finish")
    desc = p.window(procedure="QueryDescription")
    check(desc["title"] == "Add New Query", "the description dialog's title: %r" % desc["title"])
    s.type_into(desc, "?Description", "Number two")
    s.key("Return")
    p.gone(procedure="QueryDescription")
    q = wait_for(lambda: (lambda w: w if "Number two" in rows(w) else None)(p.window(procedure="SavedQueries",
                                                                                      shot=False)),
                 10, what="the saved query in the Queries window")
    s.click_control(q, "?Select")
    p.gone(procedure="SavedQueries")
    wait_for(lambda: listed(p) == ["Filled task number 2"], 10, what="the list to show the queried task")
    store = os.path.join(s.env["XDG_CONFIG_HOME"], "orvane", "queries.json")
    saved = json.load(open(store))
    check(saved.get("SCHEDULE") == [{"description": "Number two", "query": QUERY}],
          "the store holds the query under the schedule's label: %s" % saved)
    exit_program(s, p)

    # After a restart: the saved query is offered and selects the same task.
    p, frame = start_again(s)
    all_by_date(s, p)
    q = open_queries(s, p)
    check(rows(q) == ["All Records", "Custom Query...", "Number two"], "the Queries window: %s" % rows(q))
    s.activate(q)
    s.key("Down")  # from Custom Query... to the saved one
    s.click_control(p.window(procedure="SavedQueries", shot=False), "?Select")
    p.gone(procedure="SavedQueries")
    wait_for(lambda: listed(p) == ["Filled task number 2"], 10, what="the list to show the queried task again")
    exit_program(s, p)

    # The field renamed under it: refused, and the list keeps all its tasks.
    with open(store) as f:
        text = f.read()
    with open(store, "w") as f:
        f.write(text.replace("SCH:Description", "SCH:Title"))
    p, frame = start_again(s)
    all_by_date(s, p)
    q = open_queries(s, p)
    s.activate(q)
    s.key("Down")
    s.click_control(p.window(procedure="SavedQueries", shot=False), "?Select")
    box = p.window(cls="QMessageBox", title="Query No Longer Valid")
    check("You must edit the query and fix the problems" in box.get("text", "") or
          any("You must edit the query" in (c.get("text") or "") for c in box["controls"]),
          "the refusal says what to do: %s" % [c.get("text") for c in box["controls"]])
    s.key("Return", window=box)
    p.gone(title="Query No Longer Valid")
    q = p.window(procedure="SavedQueries")
    s.click_control(q, "?Close")
    p.gone(procedure="SavedQueries")
    check(len(listed(p)) == 3, "the list keeps its tasks: %s" % listed(p))
    exit_program(s, p)


FIELD_AND_EXPRESSION = "(SCH:Date>SCH:LastRunDate) AND (SCH:Date=(TODAY()+3))"


def pick(s, p, name, text):
    """Chooses the entry of the wizard's drop list `name` that begins with `text` (the list opened,
    the text typed to find it, Return)."""
    s.click_control(p.window(procedure="QueryWizard", shot=False), name)
    s.type(text)
    s.key("Return")
    wait_for(lambda: (control(p.window(procedure="QueryWizard", shot=False), name).get("text") or "").startswith(text),
             5, what="%r to show %r" % (name, text))


def add_condition(s, p, link, field, op):
    s.click_control(p.window(procedure="QueryWizard", shot=False), link)
    pick(s, p, "?Field", field)
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Next")
    pick(s, p, "?Operation", op)
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Next")


def field_and_expression_query(s):
    """A query whose values are another field and an expression, built on the wizard's value page,
    saved, selected, and selected again after a restart: the same task each time."""
    p, frame = first_start(s)
    exit_program(s, p, frame)
    subprocess.run([os.path.join(s.e2e_dir, "e2e_fill"), s.data, "tasks", "3"], check=True)
    p, frame = start_again(s)
    all_by_date(s, p)

    q = open_queries(s, p)
    s.click_control(q, "?New")
    p.window(procedure="QueryWizard")
    # The next date after the last run: another field of the task.
    add_condition(s, p, "?And", "Basic - Next Date to Perform Task", "Is Greater Than")
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Source:Field")
    pick(s, p, "?OtherField", "Basic - Last performed on")
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Next")
    # And the next date three days from today: an expression.
    add_condition(s, p, "?And", "Basic - Next Date to Perform Task", "Is Equal To")
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Source:Expression")
    s.type_into(p.window(procedure="QueryWizard", shot=False), "?Value", "TODAY()+3")
    s.click_control(p.window(procedure="QueryWizard", shot=False), "?Next")
    w = p.window(procedure="QueryWizard")
    shown = [r["cells"][0].strip() for r in control(w, "?Elements").get("rows", [])]
    check(shown == ["Basic - Next Date to Perform Task Is Greater Than [Basic - Last performed on this date]",
                    "AND  Basic - Next Date to Perform Task Is Equal To =TODAY()+3"],
          "the wizard lists the two conditions: %s" % shown)
    s.click_control(w, "?Finish")
    desc = p.window(procedure="QueryDescription")
    s.type_into(desc, "?Description", "Due in three days")
    s.key("Return")
    p.gone(procedure="QueryDescription")
    store = os.path.join(s.env["XDG_CONFIG_HOME"], "orvane", "queries.json")
    saved = json.load(open(store))
    check(saved.get("SCHEDULE") == [{"description": "Due in three days", "query": FIELD_AND_EXPRESSION}],
          "the store holds the query: %s" % saved)
    q = wait_for(lambda: (lambda w: w if "Due in three days" in rows(w) else None)(
        p.window(procedure="SavedQueries", shot=False)), 10, what="the saved query in the Queries window")
    s.click_control(q, "?Select")
    p.gone(procedure="SavedQueries")
    wait_for(lambda: listed(p) == ["Filled task number 2"], 10, what="the list to show the task due in three days")
    exit_program(s, p)

    # After a restart: selected again, and opened again in the wizard on the same conditions.
    p, frame = start_again(s)
    all_by_date(s, p)
    q = open_queries(s, p)
    s.activate(q)
    s.key("Down")
    s.click_control(p.window(procedure="SavedQueries", shot=False), "?Change")
    w = p.window(procedure="QueryWizard")
    shown = [r["cells"][0].strip() for r in control(w, "?Elements").get("rows", [])]
    check(len(shown) == 2 and shown[0].endswith("[Basic - Last performed on this date]") and
          shown[1].endswith("=TODAY()+3"), "the saved query opens on its conditions: %s" % shown)
    s.click_control(w, "?Cancel")
    p.gone(procedure="QueryWizard")
    q = p.window(procedure="SavedQueries")
    s.activate(q)
    s.click_control(p.window(procedure="SavedQueries", shot=False), "?Select")
    p.gone(procedure="SavedQueries")
    wait_for(lambda: listed(p) == ["Filled task number 2"], 10, what="the list to show the same task again")
    exit_program(s, p)
