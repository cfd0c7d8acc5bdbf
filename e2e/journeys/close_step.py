"""Close Program closes what its step names, and nothing else. With two programs of the user's open
("Letter" and "Chat"), a task whose step closes "xterm", which nobody runs, fails at its time with
the user working in Letter: Letter, Chat and the scheduler all stay, the schedule list shows the run
failed and the event log says what the step looked for. Execute/Test of a task whose step closes
"Chat", with the scheduler's own window in front, closes Chat alone."""

from harness import check, wait_for
from journeys.common import first_start
from journeys.mail_task import event_log_lines, listed, logged_texts
from journeys.program_task import item_ok, new_program_task, new_script_item
from journeys.script_text import execute
from journeys.steps import log_events
from journeys.tasks import choose_tab, clock_in, fill_scheduling, later, press_ok, seconds_until


def close_task(s, p, frame, description, named, due):
    """A task whose script is one Close Program step naming `named`, due at `due`."""
    new_program_task(s, p, frame, description)
    choose_tab(s, p, "?Tab:Script")
    item = new_script_item(s, p, "Close Program")
    s.type_into(item, "?Close:SCR:Command", named)
    s.key("Tab")
    item_ok(s, p)
    fill_scheduling(s, p, due)
    press_ok(s, p)


def window_of(s, title):
    return s.x(["xdotool", "search", "--name", "^%s$" % title]).split()


def closes_only_what_it_names(s):
    letter, typed_letter = s.start_typist("Letter", "360x260+20+80")
    chat, _ = s.start_typist("Chat", "300x200+460+120")
    p, frame = first_start(s)
    log_events(s, p, frame)
    close_task(s, p, frame, "Close the chat", "Chat", clock_in(3600)[0])
    # Chosen as the time is typed: OK follows, and the user's typing in Letter.
    due = later(15)
    close_task(s, p, frame, "Close a stranger", "xterm", due)
    due = due()
    check(seconds_until(due) > 0, "the task was stored before its time %s" % due)

    # The user works in Letter when the task comes due: its window is the one in front.
    s.type("dear", window={"winid": str(letter)})
    wait_for(lambda: "dear" in typed_letter() or None, 10, what="the user's typing in Letter")
    row = wait_for(lambda: (lambda r: r if r and "(Close Program failed!)" in r.get("Description", "") else None)(
        listed(p, "Close a stranger")), max(20, seconds_until(due) + 90),
        what="the list to show the run failed; it shows %s" % listed(p, "Close a stranger"))
    check(row.get("Last Run"), "the list shows when the failed run was: %s" % row)
    check(s.is_viewable(str(letter)) and s.is_viewable(str(chat)), "Letter and Chat are both still open")
    check(p.running(), "the scheduler still runs")
    s.shoot("nothing closed for a name nobody runs", 0)

    # Execute/Test with the scheduler's own list in front: Chat goes, nothing else.
    execute(s, p, "Close the chat")
    wait_for(lambda: not window_of(s, "Chat") or None, 30, what="Chat to be closed")
    check(window_of(s, "Letter") and s.is_viewable(str(letter)), "Letter stays open")
    check(p.running(), "the scheduler still runs")
    p.window(procedure="Main")
    s.shoot("Chat closed, Letter open", 0)

    texts = logged_texts(event_log_lines(s, p, frame))
    said = [t for t in texts if "was found to close" in t]
    check(said == ['No window or program named "xterm" was found to close'],
          "the event log says what the step looked for: %s" % texts)
    print("event log: %s" % said)
