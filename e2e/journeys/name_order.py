"""Names listed for the user to read sort as the user's language does: under de_DE a contact
"Ärger" stands between "Adams" and "Berg" in the contact list, not after "Zeller"."""

from harness import check, wait_for
from journeys.common import first_start, menu
from journeys.field_room import paste_into
from journeys.records import list_rows


def contacts_by_language(s):
    """On a German desktop, four contacts made through the contact form (their last names pasted:
    the test display has no key for Ä) are listed by last name as German sorts them, worked out
    here by hand (Ä as A, the next letters deciding): Adams, Ärger, Berg, Zeller."""
    s.env["LANG"] = "de_DE.UTF-8"
    p, frame = first_start(s)
    menu(s, p, frame, "View", "Contacts")
    for name in ("Zeller", "Ärger", "Berg", "Adams"):
        s.click_control(p.window(procedure="BrowseContacts", shot=False), "?Insert")
        p.window(procedure="UpdateContacts")
        paste_into(s, p, "UpdateContacts", "?C_:LastName", name)
        s.key("Tab")
        s.click_control(p.window(procedure="UpdateContacts", shot=False), "?OK")
        p.gone(procedure="UpdateContacts")
    check(sorted(r["LastName"].strip() for r in s.records("CONTACT")) == ["Adams", "Berg", "Zeller", "Ärger"],
          "the four contacts are stored: %s" % [r["LastName"] for r in s.records("CONTACT")])

    def shown():
        rows = list_rows(p, "BrowseContacts")
        names = []
        for r in rows:
            hit = [n for n in ("Adams", "Ärger", "Berg", "Zeller") if any(n in cell for cell in r["cells"])]
            names += hit[:1]
        return names

    want = ["Adams", "Ärger", "Berg", "Zeller"]
    wait_for(lambda: shown() == want, 15, what="the contacts listed as German sorts them, shown %s" % shown())
    p.window(procedure="BrowseContacts")  # a picture of the list
