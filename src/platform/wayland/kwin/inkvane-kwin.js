// Inkvane's helper inside KWin, loaded by Inkvane over D-Bus at its start and
// unloaded at its end. It tells Inkvane about the windows (title, class,
// process, outer frame, which one is active) and the monitors whenever they
// change, and carries
// out what Inkvane asks: put Inkvane's window at a point and keep it there
// relative to another window while that one moves, or activate a window.
//
// Inkvane asks by answering the helper's "Next" call, which it holds until it
// has something to ask (or some seconds have passed); the helper calls "Next"
// again at once. When Inkvane is gone the call fails and the helper falls quiet.
//
// Written for both KWin 5 (workspace.clientList, activeClient) and KWin 6
// (workspace.windowList, activeWindow).

var service = "org.example.inkvane";
var path = "/org/example/inkvane/KWin";
var iface = "org.example.inkvane.KWin";

var kwin6 = typeof workspace.windowList === "function";

function allWindows() {
    return kwin6 ? workspace.windowList() : workspace.clientList();
}

function activeWindow() {
    return kwin6 ? workspace.activeWindow : workspace.activeClient;
}

function activate(window) {
    if (kwin6)
        workspace.activeWindow = window;
    else
        workspace.activeClient = window;
}

function idOf(window) {
    return String(window.internalId);
}

// The windows a user works in: no panels, menus, tooltips or the desktop.
function isUserWindow(window) {
    return window && window.managed && (window.normalWindow || window.dialog);
}

function findWindow(id) {
    var windows = allWindows();
    for (var i = 0; i < windows.length; ++i) {
        if (idOf(windows[i]) === id)
            return windows[i];
    }
    return null;
}

// KWin 5 gives X11 windows their window id; KWin 6 shows no such property, and
// only its X11 windows have the shapeChanged signal.
function isX11(window) {
    return kwin6 ? typeof window.shapeChanged === "function" : window.windowId > 0;
}

function describe(window) {
    var frame = window.frameGeometry;
    var parent = window.transient && window.transientFor ? idOf(window.transientFor) : "";
    return {
        id: idOf(window),
        parent: parent,
        windowId: !kwin6 && window.windowId > 0 ? window.windowId : 0,
        caption: String(window.caption),
        resourceClass: String(window.resourceClass),
        x11: isX11(window),
        pid: window.pid,
        x: frame.x,
        y: frame.y,
        width: frame.width,
        height: frame.height,
        minimized: !!window.minimized
    };
}

function rectOf(rect) {
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
}

// Every monitor, and the part of it that windows may fill (less panels).
function monitors() {
    var list = [];
    if (kwin6) {
        var outputs = workspace.screens;
        for (var i = 0; i < outputs.length; ++i) {
            list.push({ monitor: rectOf(outputs[i].geometry),
                        workArea: rectOf(workspace.clientArea(KWin.MaximizeArea, outputs[i], workspace.currentDesktop)) });
        }
    } else {
        for (var screen = 0; screen < workspace.numScreens; ++screen) {
            list.push({ monitor: rectOf(workspace.clientArea(KWin.ScreenArea, screen, workspace.currentDesktop)),
                        workArea: rectOf(workspace.clientArea(KWin.MaximizeArea, screen, workspace.currentDesktop)) });
        }
    }
    return list;
}

// Every window of the user's; one that is being removed (it may still be listed then) left out.
function report(removed) {
    var gone = removed ? idOf(removed) : "";
    var windows = allWindows();
    var list = [];
    for (var i = 0; i < windows.length; ++i) {
        if (isUserWindow(windows[i]) && idOf(windows[i]) !== gone)
            list.push(describe(windows[i]));
    }
    var active = activeWindow();
    var activeId = isUserWindow(active) && idOf(active) !== gone ? idOf(active) : "";
    callDBus(service, path, iface, "Windows", JSON.stringify(list), activeId, JSON.stringify(monitors()));
}

function changed() {
    report(null);
}

// Inkvane's window kept at an offset from another window's outer top-left.
var dock = null;

function place(window, x, y) {
    var frame = window.frameGeometry;
    if (frame.x === x && frame.y === y)
        return;
    window.frameGeometry = { x: x, y: y, width: frame.width, height: frame.height };
}

function follow(anchor) {
    if (!dock || idOf(anchor) !== dock.anchor || anchor.minimized)
        return;
    var window = findWindow(dock.window);
    if (!window) {
        dock = null;
        return;
    }
    var frame = anchor.frameGeometry;
    place(window, frame.x + dock.dx, frame.y + dock.dy);
}

// Inkvane's window kept above the others while it covers the active window: KWin's
// scripts raise a window only by activating it, so it is kept above instead, for as
// long as that window or one of Inkvane's own is active.
var above = null;

function letGoAbove() {
    if (!above)
        return;
    var window = findWindow(above.window);
    if (window && above.turnedOn)
        window.keepAbove = false;
    above = null;
}

function keepAbove(window, anchor) {
    if (above && above.window === idOf(window) && above.anchor === idOf(anchor))
        return;
    letGoAbove();
    above = { window: idOf(window), anchor: idOf(anchor), pid: window.pid, turnedOn: !window.keepAbove };
    if (above.turnedOn)
        window.keepAbove = true;
}

// KWin reports no active window for a moment between two: only a window of a
// third program being active lets go.
function activated() {
    var active = activeWindow();
    if (above && active && idOf(active) !== above.anchor && active.pid !== above.pid)
        letGoAbove();
    changed();
}

function carryOut(command) {
    var window = findWindow(command.window);
    if (command.op === "dock") {
        if (!window)
            return;
        place(window, command.x, command.y);
        var anchor = command.anchor ? findWindow(command.anchor) : null;
        if (anchor) {
            var frame = anchor.frameGeometry;
            dock = { window: command.window, anchor: command.anchor, dx: command.x - frame.x, dy: command.y - frame.y };
        } else {
            dock = null;
        }
    } else if (command.op === "undock") {
        dock = null;
    } else if (command.op === "above") {
        var sibling = findWindow(command.anchor);
        if (window && sibling)
            keepAbove(window, sibling);
    } else if (command.op === "activate") {
        if (window)
            activate(window);
    }
}

function next() {
    callDBus(service, path, iface, "Next", function (commands) {
        var list = [];
        try {
            list = JSON.parse(commands);
        } catch (e) {
            list = [];
        }
        for (var i = 0; i < list.length; ++i)
            carryOut(list[i]);
        if (list.length > 0)
            changed();
        next();
    });
}

function watch(window) {
    window.captionChanged.connect(changed);
    window.frameGeometryChanged.connect(function () {
        follow(window);
        changed();
    });
    if (window.minimizedChanged)
        window.minimizedChanged.connect(changed);
}

function added(window) {
    watch(window);
    changed();
}

var existing = allWindows();
for (var i = 0; i < existing.length; ++i)
    watch(existing[i]);
if (kwin6) {
    workspace.windowAdded.connect(added);
    workspace.windowRemoved.connect(report);
    workspace.windowActivated.connect(activated);
} else {
    workspace.clientAdded.connect(added);
    workspace.clientRemoved.connect(report);
    workspace.clientActivated.connect(activated);
    workspace.clientMinimized.connect(changed);
    workspace.clientUnminimized.connect(changed);
}
changed();
next();
