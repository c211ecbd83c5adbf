#!/usr/bin/python3
# Prints the tree a screen reader sees of the program's window: one line per object, "role<TAB>name",
# indented by depth; then one line per row of each table, "row<TAB>cell<TAB>cell...", each cell
# by its name (a cell made of parts, as an icon beside a text, by its parts' names joined).
# Usage: AccessibleTree.py PROGRAM FOLDER. Starts a session bus of its own (and
# through it the accessibility bus), runs PROGRAM in FOLDER with the accessibility bridge on, reads
# the tree over AT-SPI, then ends the program (SIGTERM) and the bus.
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


def walk(node, depth, out):
    try:
        role, name, count = node.getRoleName(), node.name, node.childCount
    except Exception:
        return
    out.append("%s%s\t%s" % ("  " * depth, role, name))
    for i in range(min(count, 500)):
        walk(node.getChildAtIndex(i), depth + 1, out)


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


def main():
    program, folder = sys.argv[1], sys.argv[2]
    bus = start_bus()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus["DBUS_SESSION_BUS_ADDRESS"]
    env = dict(os.environ, NO_AT_BRIDGE="0")
    child = subprocess.Popen([program], cwd=folder, env=env)
    try:
        import pyatspi  # after the bus is chosen: it connects on import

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
        out = []
        walk(app, 0, out)
        found = []
        tables(app, found)
        for table in found:
            grid = table.queryTable()
            for r in range(grid.nRows):
                cells = [cell_name(grid.getAccessibleAt(r, c)) for c in range(grid.nColumns)]
                out.append("row\t" + "\t".join(cells))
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
