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
