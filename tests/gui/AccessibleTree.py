#!/usr/bin/python3
# Prints the tree a screen reader sees of the program's window: one line per object, "role<TAB>name",
# indented by depth; one line per label and the object it labels, "label for<TAB>label<TAB>name";
# then one line per row of each table, "row<TAB>cell<TAB>cell...", each cell by its name (a cell
# made of parts, as an icon beside a text, by its parts' names joined).
# Usage: AccessibleTree.py PROGRAM FOLDER [--test-all | --history | --why RUNS | --boxes]. Starts
# a session bus of its own (and through it the accessibility bus), runs PROGRAM in FOLDER with the
# accessibility bridge on, reads the tree over AT-SPI, then ends the program (SIGTERM) and the bus.
# With --test-all it first presses Test All over AT-SPI, answers the run's closing question with No
# and waits for the run to end, so the tree is read after a run with the window still open; a last
# line "question<TAB>name" then gives the name the question was announced by. With --history it
# clicks the list's first row and presses Ctrl+H, and prints, instead of the tree, the History box's
# name ("window<TAB>name") and each line of its text ("history<TAB>line"). With --why RUNS it clicks
# the first row, runs Test One RUNS times (each closing question answered No), opens the row's Why?
# box from the context menu and prints it the same way ("why<TAB>line"). With --boxes it runs Test
# All as --test-all does, then opens the first row's Why? box and then the About box from the row's
# menu, and prints, instead of the tree, for each box its name ("box<TAB>name") and, while it is
# up, every label relation in the program's windows ("relation<TAB>role name<TAB>labelled by or
# label for<TAB>role name"), then closes it with its button. With --find TEXT it types TEXT into
# the Find box, then clears it with Escape, listening meanwhile as a screen reader does; it prints
# the table's rows while TEXT is found ("found<TAB>cell<TAB>cell..."), what the table told its
# listeners as the rows came back ("heard<TAB>event", each kind once, sorted), the rows after
# ("row<TAB>..."), and the table's states ("state<TAB>list" or "state<TAB>find", then the states'
# names, sorted) with the list and then the Find box focused.
import os
import signal
import subprocess
import sys
import time


def start_bus():
    out = subprocess.run(["dbus-launch", "--sh-syntax"], check=True, capture_output=True,
                         text=True).stdout
    env = {}
    for line in out.splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            env[key] = value.rstrip(";").strip("'")
    return env


def walk(node, depth, out, labels=None):
    try:
        role, name, count = node.getRoleName(), node.name, node.childCount
    except Exception:
        return
    out.append("%s%s\t%s" % ("  " * depth, role, name))
    if labels is not None and role == "label":
        try:
            import pyatspi
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                    for i in range(relation.getNTargets()):
                        labels.append("label for\t%s\t%s" % (name, relation.getTarget(i).name))
        except Exception:
            pass
    for i in range(min(count, 500)):
        walk(node.getChildAtIndex(i), depth + 1, out, labels)


def tables(node, out, depth=0):
    try:
        if node.getRoleName() == "table":
            out.append(node)
            return
        for i in range(min(node.childCount, 500) if depth < 12 else 0):
            tables(node.getChildAtIndex(i), out, depth + 1)
    except Exception:
        pass


def cell_name(cell):
    if cell.name or cell.childCount == 0:
        return cell.name
    return "".join(cell.getChildAtIndex(i).name for i in range(cell.childCount))


# Reads wait up to 10 s for an answer (and no limit in an application's first 15 s): a loaded
# machine answers late, and a read that gave up would drop part of the tree.
READ_TIMEOUT = (10000, 15000)


def find(node, role, name, depth=0):
    """The first object of this role and name under node, outermost first (None: none)."""
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        for i in range(min(node.childCount, 500) if depth < 12 else 0):
            found = find(node.getChildAtIndex(i), role, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None


def press(pyatspi, button):
    """Presses a button over AT-SPI without waiting long for its reply, which may come only once
    the button's handler returns."""
    pyatspi.setTimeout(1000, 0)  # 0: the time limit holds even for an application just started
    try:
        button.queryAction().doAction(0)
    except Exception:
        pass  # no reply in time: the press was delivered and its handler still runs
    pyatspi.setTimeout(*READ_TIMEOUT)


def click(pyatspi, node):
    """Clicks the middle of an object with the mouse, through the X server, as a user would."""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")


def ready(pyatspi, node):
    """node, once it is shown, enabled and has a place on the screen (None before)."""
    try:
        states = node.getState()
        _, _, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None
    if states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_SENSITIVE) \
            and w > 0 and h > 0:
        return node
    return None


def wait_for(what, seconds):
    """Polls what() every 0.1 s until it gives something other than None, up to seconds."""
    for _ in range(int(seconds * 10)):
        found = what()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def run_test_all(pyatspi, app):
    """Test All clicked, its closing question answered with No over AT-SPI; False when the run
    did not end in time. Every row is read first, as a user reads the list before a run, so that
    the reads after it show whether the list told its readers what changed."""
    read_rows(app)
    test_all = find(app, "push button", "Test All")
    if test_all is None or wait_for(lambda: ready(pyatspi, test_all), 20) is None:
        print("no push button named Test All ready to be clicked", file=sys.stderr)
        return False
    # Clicked, not pressed over AT-SPI: a press runs its handler inside the accessibility
    # bridge's message dispatch, which takes no other message (no read of the tree, no answer
    # to the question) until the handler, the whole run, returns.
    click(pyatspi, test_all)
    # The question is the only button named "No" the window ever shows.
    no = wait_for(lambda: find(app, "push button", "No"), 60)
    if no is None:
        print("the run's closing question did not come", file=sys.stderr)
        return False
    # The name the question's window is announced by (it gets it once it is up).
    time.sleep(0.5)
    box = no
    while box is not None and box.getRoleName() not in ("alert", "dialog", "frame"):
        box = box.parent
    QUESTION.append(box.name if box is not None else "")
    press(pyatspi, no)
    if wait_for(lambda: True if find(app, "push button", "No") is None else None, 20) is None:
        print("the run's closing question did not close", file=sys.stderr)
        return False
    return True


QUESTION = []  # the name of the run's closing question, once seen


def read_rows(app):
    """Each table's rows, each a list of its cells' names."""
    found = []
    tables(app, found)
    rows = []
    for table in found:
        grid = table.queryTable()
        for r in range(grid.nRows):
            rows.append([cell_name(grid.getAccessibleAt(r, c)) for c in range(grid.nColumns)])
    return rows


def click_first_row(pyatspi, app):
    """Clicks the first row's first cell; False when there is none shown."""
    found = []
    tables(app, found)
    if not found or found[0].queryTable().nRows == 0:
        print("no table with a row", file=sys.stderr)
        return False
    cell = found[0].queryTable().getAccessibleAt(0, 0)
    if wait_for(lambda: ready(pyatspi, cell), 20) is None:
        print("the first row is not shown", file=sys.stderr)
        return False
    click(pyatspi, cell)
    time.sleep(0.5)
    return True


def keys(pyatspi, modifier, key):
    """A key pressed with a modifier held, through the X server, by keycodes of Xvfb's keymap."""
    pyatspi.Registry.generateKeyboardEvent(modifier, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(key, None, pyatspi.KEY_PRESSRELEASE)
    pyatspi.Registry.generateKeyboardEvent(modifier, None, pyatspi.KEY_RELEASE)


def read_box(pyatspi, app, prefix):
    """The box of the program's own that came up beside the main window, as lines: its name
    ("window<TAB>name") and each line of its texts ("PREFIX<TAB>line"); closed after. None when it
    did not come."""
    main_window = app.getChildAtIndex(0)

    def box():
        for i in range(1, app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() in ("dialog", "frame") \
                    and child != main_window:
                return child
        return None

    dialog = wait_for(box, 20)
    if dialog is None:
        tops = [app.getChildAtIndex(i) for i in range(app.childCount)]
        print("no box came; the windows: " +
              ", ".join("%s %s" % (t.getRoleName(), t.name) for t in tops if t is not None),
              file=sys.stderr)
        return None
    time.sleep(0.5)
    texts = []

    def collect(node, depth=0):
        try:
            if node.getRoleName() == "text":
                texts.append(node.queryText().getText(0, -1))
            for i in range(min(node.childCount, 100) if depth < 8 else 0):
                collect(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass

    collect(dialog)
    lines = ["window\t" + dialog.name]
    for text in texts:
        lines += [prefix + "\t" + line for line in text.split("\n")]
    close = find(dialog, "push button", "Close")
    if close is not None:
        press(pyatspi, close)
    return lines


def read_history(pyatspi, app):
    """The History box of the first row, opened by Ctrl+H, as lines; None when it did not come."""
    if not click_first_row(pyatspi, app):
        return None
    control, h = 37, 43
    keys(pyatspi, control, h)
    return read_box(pyatspi, app, "history")


def read_why(pyatspi, app, runs):
    """Test One run `runs` times on the first row, each closing question answered with No, then
    its Why? box, opened from the context menu by the keyboard (Shift+F10, then its mnemonic W),
    as lines; None when a step did not come."""
    if not click_first_row(pyatspi, app):
        return None
    test_one = find(app, "push button", "Test One")
    for _ in range(runs):
        if test_one is None or wait_for(lambda: ready(pyatspi, test_one), 20) is None:
            print("no push button named Test One ready to be clicked", file=sys.stderr)
            return None
        click(pyatspi, test_one)
        no = wait_for(lambda: find(app, "push button", "No"), 60)
        if no is None:
            print("the run's closing question did not come", file=sys.stderr)
            return None
        time.sleep(0.3)
        press(pyatspi, no)
        if wait_for(lambda: True if find(app, "push button", "No") is None else None, 20) is None:
            print("the run's closing question did not close", file=sys.stderr)
            return None
    found = []
    tables(app, found)
    cell = found[0].queryTable().getAccessibleAt(0, 0)
    click(pyatspi, cell)  # the keyboard back in the list
    time.sleep(0.5)
    shift, f10, w = 50, 76, 25
    keys(pyatspi, shift, f10)
    time.sleep(0.5)
    pyatspi.Registry.generateKeyboardEvent(w, None, pyatspi.KEY_PRESSRELEASE)
    return read_box(pyatspi, app, "why")


def relations(pyatspi, node, out, depth=0):
    """Every label relation of node and the objects in it: (object, relation, target) names."""
    try:
        for relation in node.getRelationSet():
            kind = relation.getRelationType()
            if kind not in (pyatspi.RELATION_LABELLED_BY, pyatspi.RELATION_LABEL_FOR):
                continue
            word = "labelled by" if kind == pyatspi.RELATION_LABELLED_BY else "label for"
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                out.append("%s %s\t%s\t%s %s" % (node.getRoleName(), node.name, word,
                                                 target.getRoleName(), target.name))
        for i in range(min(node.childCount, 200) if depth < 10 else 0):
            relations(pyatspi, node.getChildAtIndex(i), out, depth + 1)
    except Exception:
        pass


def read_box_relations(pyatspi, app, item, close):
    """Opens the box of the first row's menu item `item`, and gives its name and every label
    relation in the program's windows while it is up; then closes it with its button `close`.
    None when it did not come."""
    found = []
    tables(app, found)
    if not found or found[0].queryTable().nRows == 0:
        print("no table with a row", file=sys.stderr)
        return None
    cell = found[0].queryTable().getAccessibleAt(0, 0)
    if wait_for(lambda: ready(pyatspi, cell), 20) is None:
        print("the first row is not shown", file=sys.stderr)
        return None
    x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    entry = None
    # A click the window took while a box before was still closing opens no menu: clicked again.
    for _ in range(4):
        pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b3c")
        entry = wait_for(lambda: find(app, "menu item", item), 5)
        if entry is not None:
            break
    if entry is None:
        print("no menu item " + item, file=sys.stderr)
        return None
    press(pyatspi, entry)
    main_window = app.getChildAtIndex(0)

    def box():
        for i in range(1, app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() in ("dialog", "frame") \
                    and child != main_window and find(child, "push button", close) is not None:
                return child
        return None

    dialog = wait_for(box, 20)
    if dialog is None:
        print("no box came for " + item, file=sys.stderr)
        return None
    time.sleep(0.5)
    lines = ["box\t" + dialog.name]
    for i in range(app.childCount):
        out = []
        relations(pyatspi, app.getChildAtIndex(i), out)
        lines += ["relation\t" + line for line in out]
    press(pyatspi, find(dialog, "push button", close))
    if wait_for(lambda: True if box() is None else None, 20) is None:
        print("the box did not close", file=sys.stderr)
        return None
    return lines


def table_states(pyatspi, table):
    states = table.getState().getStates()
    return sorted(pyatspi.stateToString(state) for state in states)


def read_find(pyatspi, app, text):
    """Find's text typed and cleared as a user does, the table listened to; None on failure."""
    from gi.repository import GLib

    found = []
    tables(app, found)
    if not found:
        print("no table", file=sys.stderr)
        return None
    table = found[0]
    count = table.queryTable().nRows
    find_box = find(app, "text", "Find:")
    if find_box is None or not find_box.queryComponent().grabFocus():
        print("the Find box could not be focused", file=sys.stderr)
        return None
    time.sleep(0.3)
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    if wait_for(lambda: True if table.queryTable().nRows < count else None, 20) is None:
        print("typing into Find hid no row", file=sys.stderr)
        return None
    time.sleep(0.5)  # the rest of the text
    lines = ["found\t" + "\t".join(cells) for cells in read_rows(app)]
    heard = set()

    def hear(event):
        if event.source == table:
            heard.add(event.type)

    kinds = ["object:children-changed", "object:model-changed", "object:row-inserted",
             "object:row-deleted", "object:row-reordered", "object:visible-data-changed"]
    pyatspi.Registry.registerEventListener(hear, *kinds)
    pyatspi.Registry.generateKeyboardEvent(9, None, pyatspi.KEY_PRESSRELEASE)  # Escape
    back = wait_for(lambda: True if table.queryTable().nRows == count else None, 20)
    context = GLib.MainContext.default()
    for _ in range(20):  # the events on their way
        while context.iteration(False):
            pass
        time.sleep(0.05)
    pyatspi.Registry.deregisterEventListener(hear, *kinds)
    if back is None:
        print("Escape in Find did not bring the rows back", file=sys.stderr)
        return None
    lines += ["heard\t" + kind for kind in sorted(heard)]
    lines += ["row\t" + "\t".join(cells) for cells in read_rows(app)]
    if not click_first_row(pyatspi, app):
        return None
    lines.append("state\tlist\t" + "\t".join(table_states(pyatspi, table)))
    if not find_box.queryComponent().grabFocus():
        return None
    time.sleep(0.5)
    lines.append("state\tfind\t" + "\t".join(table_states(pyatspi, table)))
    return lines


def main():
    program, folder = sys.argv[1], sys.argv[2]
    test_all = len(sys.argv) > 3 and sys.argv[3] == "--test-all"
    history = len(sys.argv) > 3 and sys.argv[3] == "--history"
    why = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--why" else 0
    boxes = len(sys.argv) > 3 and sys.argv[3] == "--boxes"
    find_text = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--find" else None
    test_all = test_all or boxes
    bus = start_bus()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus["DBUS_SESSION_BUS_ADDRESS"]
    env = dict(os.environ, NO_AT_BRIDGE="0")
    child = subprocess.Popen([program], cwd=folder, env=env)
    try:
        import pyatspi  # after the bus is chosen: it connects on import

        pyatspi.setTimeout(*READ_TIMEOUT)
        desktop = pyatspi.Registry.getDesktop(0)
        name = os.path.basename(program)
        app = None
        for _ in range(200):  # up to 20 s for the window to appear
            apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
            found = [a for a in apps if a is not None and a.name == name and a.childCount > 0]
            if found:
                app = found[0]
                break
            time.sleep(0.1)
        if app is None:
            print("no accessible application named " + name, file=sys.stderr)
            return 1
        time.sleep(0.5)  # the window's controls come up with it
        if test_all and not run_test_all(pyatspi, app):
            return 1
        if history or why:
            lines = read_history(pyatspi, app) if history else read_why(pyatspi, app, why)
            if lines is None:
                return 1
            print("\n".join(lines))
            return 0
        if find_text is not None:
            lines = read_find(pyatspi, app, find_text)
            if lines is None:
                return 1
            print("\n".join(lines))
            return 0
        if boxes:
            lines = []
            for item, close in (("Why?", "Close"), ("About Sitequill...", "OK")):
                read = read_box_relations(pyatspi, app, item, close)
                if read is None:
                    return 1
                lines += read
            print("\n".join(lines))
            return 0
        out, labels = [], []
        walk(app, 0, out, labels)
        out += labels
        out += ["row\t" + "\t".join(cells) for cells in read_rows(app)]
        out += ["question\t" + name for name in QUESTION]
        print("\n".join(out))
        return 0
    finally:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            child.kill()
        os.kill(int(bus["DBUS_SESSION_BUS_PID"]), signal.SIGTERM)


sys.exit(main())
