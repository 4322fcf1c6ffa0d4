// Inkvane's helper inside GNOME Shell: the windows Inkvane needs to see and drive, on the session bus.
//
// GNOME's compositor lets no other program see or drive windows, so Inkvane asks
// this helper, which runs inside the Shell. It answers on the Shell's own bus
// connection (destination org.gnome.Shell, which only the Shell can own), and
// any program of the session can reach it, so it does only this:
//   - tells which window has the focus, whether a modifier key is held,
//     every monitor's rectangle and work area; a window's title, class, process
//     and outer frame (with a signal when the focus or its title changes);
//   - moves or raises a window only when it belongs to the calling process;
//   - follows the one window a caller names (Follow), with a signal to that
//     caller alone when it moves, changes size, is minimised or goes;
//   - tells which windows belong to the program of a window (same process, or
//     dialogs of it);
//   - activates only the window the caller follows, and types the paste and
//     send keys only into it or a window its program opened (a confirmation
//     dialog), and only while that window has the focus.
// The virtual keyboard (and pointer) is made once for the Shell's life: keys typed
// just after a keyboard device appears, or after one is taken away, are lost by clients.

const BUS_PATH = '/org/example/inkvane/Shell';
const BUS_INTERFACE = 'org.example.inkvane.Shell';
const INTERFACE_XML = `
<node>
  <interface name="${BUS_INTERFACE}">
    <method name="FocusedWindow">
      <arg type="t" name="id" direction="out"/>
    </method>
    <method name="DescribeWindow">
      <arg type="t" name="id" direction="in"/>
      <arg type="b" name="exists" direction="out"/>
      <arg type="s" name="title" direction="out"/>
      <arg type="as" name="classes" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
      <arg type="(iiii)" name="frame" direction="out"/>
      <arg type="b" name="shown" direction="out"/>
    </method>
    <method name="ModifiersHeld">
      <arg type="b" name="held" direction="out"/>
    </method>
    <method name="MonitorAreas">
      <arg type="a(iiiiiiii)" name="areas" direction="out"/>
    </method>
    <method name="OwnWindows">
      <arg type="a(ts)" name="windows" direction="out"/>
    </method>
    <method name="MoveOwnWindow">
      <arg type="t" name="id" direction="in"/>
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
      <arg type="b" name="moved" direction="out"/>
    </method>
    <method name="RaiseOwnWindow">
      <arg type="t" name="id" direction="in"/>
      <arg type="b" name="raised" direction="out"/>
    </method>
    <method name="ProgramWindows">
      <arg type="t" name="id" direction="in"/>
      <arg type="at" name="windows" direction="out"/>
    </method>
    <method name="Follow">
      <arg type="t" name="id" direction="in"/>
      <arg type="b" name="following" direction="out"/>
    </method>
    <method name="Activate">
      <arg type="t" name="id" direction="in"/>
      <arg type="b" name="asked" direction="out"/>
    </method>
    <method name="TypeKeys">
      <arg type="t" name="id" direction="in"/>
      <arg type="s" name="keys" direction="in"/>
      <arg type="b" name="typed" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="t" name="id"/>
    </signal>
    <signal name="WindowChanged">
      <arg type="t" name="id"/>
    </signal>
  </interface>
</node>`;

// The key strings Inkvane types, as keysyms pressed in order and released in reverse.
const KEY_STRINGS = {
    'ctrl+v': ['Control_L', 'v'],
    'enter': ['Return'],
    'ctrl+enter': ['Control_L', 'Return'],
};

// Live as long as the Shell: made at the first enable, never destroyed.
let virtualKeyboard = null;
let virtualPointer = null;

function defaultSeat() {
    const backend = global.stage?.context?.get_backend?.() ?? Clutter.get_default_backend();
    return backend.get_default_seat();
}

function windowById(id) {
    if (!id)
        return null;
    for (const actor of global.get_window_actors()) {
        const window = actor.get_meta_window();
        if (window && window.get_id() === id)
            return window;
    }
    return null;
}

function idOf(window) {
    return window ? window.get_id() : 0;
}

function classesOf(window) {
    return [window.get_wm_class_instance(), window.get_wm_class()]
        .filter((name, index, names) => name && names.indexOf(name) === index);
}

// A window moved under a resting pointer learns where the pointer now lies in it
// only from the pointer's next motion: a click without one would land where the
// pointer lay in it before the move, on another control. So once the Shell shows
// the window at its new place, a motion of a pointer of our own to where the
// pointer already is tells the window (the seat's warp to the same place sends
// none); not while a button is held.
const POINTER_BUTTONS = Clutter.ModifierType.BUTTON1_MASK | Clutter.ModifierType.BUTTON2_MASK |
    Clutter.ModifierType.BUTTON3_MASK;
function tellPointerOnceShown(window) {
    const actor = window.get_compositor_private();
    if (!actor)
        return;
    let painted = 0;
    let timeout = 0;
    const stop = () => {
        if (painted)
            global.stage.disconnect(painted);
        if (timeout)
            GLib.source_remove(timeout);
        painted = timeout = 0;
    };
    painted = global.stage.connect('after-paint', () => {
        if (window.get_compositor_private() !== actor) {
            stop();
            return;
        }
        const box = actor.get_allocation_box();
        const buffer = window.get_buffer_rect();
        if (Math.round(box.x1) !== buffer.x || Math.round(box.y1) !== buffer.y)
            return;
        stop();
        const [x, y, mods] = global.get_pointer();
        const frame = window.get_frame_rect();
        const inside = x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
        if (inside && (mods & POINTER_BUTTONS) === 0)
            virtualPointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
    });
    // A window that is not painted again (hidden, or gone) is given up.
    timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 2000, () => {
        timeout = 0;
        stop();
        return GLib.SOURCE_REMOVE;
    });
}

// The window itself, the other windows of its process, and those transient for it.
function programWindowsOf(window) {
    const pid = window.get_pid();
    const others = global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(other => other && other !== window &&
            ((pid > 0 && other.get_pid() === pid) || other.get_transient_for() === window));
    return [window, ...others];
}

class InkvaneShell {
    constructor() {
        this._bus = Gio.DBus.session;
        this._callers = new Map(); // unique bus name -> { pid, nameWatch, follow }
        this._focusTitleHandler = 0;
        this._focused = null;
    }

    enable() {
        if (!virtualKeyboard)
            virtualKeyboard = defaultSeat().create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        if (!virtualPointer)
            virtualPointer = defaultSeat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(this._bus, BUS_PATH);
        this._focusHandler = global.display.connect('notify::focus-window', () => this._focusMoved());
        this._focusMoved();
    }

    disable() {
        global.display.disconnect(this._focusHandler);
        this._watchFocusedTitle(null);
        for (const name of [...this._callers.keys()])
            this._forgetCaller(name);
        this._exported.unexport();
        this._exported = null;
    }

    FocusedWindow() {
        return idOf(global.display.focus_window);
    }

    DescribeWindow(id) {
        const window = windowById(id);
        if (!window)
            return [false, '', [], 0, [0, 0, 0, 0], false];
        const frame = window.get_frame_rect();
        const shown = !window.minimized && window.showing_on_its_workspace();
        return [true, window.get_title() ?? '', classesOf(window), Math.max(window.get_pid(), 0),
            [frame.x, frame.y, frame.width, frame.height], shown];
    }

    ModifiersHeld() {
        const [, , mods] = global.get_pointer();
        const held = Clutter.ModifierType.SHIFT_MASK | Clutter.ModifierType.CONTROL_MASK |
            Clutter.ModifierType.MOD1_MASK | Clutter.ModifierType.SUPER_MASK | Clutter.ModifierType.MOD4_MASK;
        return (mods & held) !== 0;
    }

    MonitorAreas() {
        const areas = [];
        for (let i = 0; i < global.display.get_n_monitors(); i++) {
            const monitor = global.display.get_monitor_geometry(i);
            const work = Main.layoutManager.getWorkAreaForMonitor(i);
            areas.push([monitor.x, monitor.y, monitor.width, monitor.height, work.x, work.y, work.width, work.height]);
        }
        return areas;
    }

    OwnWindowsAsync(params, invocation) {
        this._withCallerPid(invocation, pid => {
            const own = global.get_window_actors()
                .map(actor => actor.get_meta_window())
                .filter(window => window && window.get_pid() === pid)
                .map(window => [window.get_id(), window.get_title() ?? '']);
            return new GLib.Variant('(a(ts))', [own]);
        });
    }

    MoveOwnWindowAsync([id, x, y], invocation) {
        this._withCallerPid(invocation, pid => {
            const window = windowById(id);
            const own = window !== null && window.get_pid() === pid;
            // A move, even to where it is, makes the window under the pointer lose
            // a click under way: only a real move is made.
            const frame = own ? window.get_frame_rect() : null;
            if (own && (frame.x !== x || frame.y !== y)) {
                window.move_frame(true, x, y);
                tellPointerOnceShown(window);
            }
            return new GLib.Variant('(b)', [own]);
        });
    }

    RaiseOwnWindowAsync([id], invocation) {
        this._withCallerPid(invocation, pid => {
            const window = windowById(id);
            const own = window !== null && window.get_pid() === pid;
            // Above the others of its layer; the focus stays where it is.
            if (own)
                window.raise();
            return new GLib.Variant('(b)', [own]);
        });
    }

    ProgramWindows(id) {
        const window = windowById(id);
        return window ? programWindowsOf(window).map(idOf) : [];
    }

    FollowAsync([id], invocation) {
        this._withCallerPid(invocation, () => {
            const caller = this._callers.get(invocation.get_sender());
            this._stopFollowing(caller);
            const window = windowById(id);
            if (window)
                caller.follow = this._follow(invocation.get_sender(), window);
            return new GLib.Variant('(b)', [window !== null]);
        });
    }

    ActivateAsync([id], invocation) {
        this._withCallerPid(invocation, () => {
            const window = this._followedBy(invocation.get_sender(), id);
            if (window)
                this._activate(window);
            return new GLib.Variant('(b)', [window !== null]);
        });
    }

    TypeKeysAsync([id, keys], invocation) {
        this._withCallerPid(invocation, () => {
            const window = this._typableBy(invocation.get_sender(), id);
            const keysyms = KEY_STRINGS[keys];
            if (window === null || keysyms === undefined)
                return new GLib.Variant('(b)', [false]);
            // Once the Shell has nothing more urgent to do: a transfer of the
            // clipboard to the window that pasted, under way, is done first.
            GLib.idle_add(GLib.PRIORITY_LOW, () => {
                const typed = global.display.focus_window === window;
                if (typed)
                    this._type(keysyms);
                invocation.return_value(new GLib.Variant('(b)', [typed]));
                return GLib.SOURCE_REMOVE;
            });
            return null;
        });
    }

    // Answers once the caller's process is known; an unknown caller gets an error.
    // An answer of null means it is given later.
    _withCallerPid(invocation, answer) {
        const sender = invocation.get_sender();
        const reply = value => {
            if (value !== null)
                invocation.return_value(value);
        };
        const known = this._callers.get(sender);
        if (known) {
            reply(answer(known.pid));
            return;
        }
        this._bus.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                let pid;
                try {
                    [pid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'the calling process is not known');
                    return;
                }
                if (!this._exported) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownObject', 'disabled');
                    return;
                }
                if (!this._callers.has(sender))
                    this._addCaller(sender, pid);
                reply(answer(this._callers.get(sender).pid));
            });
    }

    _addCaller(sender, pid) {
        const nameWatch = Gio.bus_watch_name_on_connection(this._bus, sender, Gio.BusNameWatcherFlags.NONE,
            null, () => this._forgetCaller(sender));
        this._callers.set(sender, { pid, nameWatch, follow: null });
    }

    _forgetCaller(sender) {
        const caller = this._callers.get(sender);
        if (!caller)
            return;
        this._stopFollowing(caller);
        Gio.bus_unwatch_name(caller.nameWatch);
        this._callers.delete(sender);
    }

    _followedBy(sender, id) {
        const follow = this._callers.get(sender)?.follow;
        return follow && follow.window.get_id() === id ? follow.window : null;
    }

    // The followed window, or a window of its program: a dialog it opened for the paste.
    _typableBy(sender, id) {
        const follow = this._callers.get(sender)?.follow;
        if (!follow)
            return null;
        return programWindowsOf(follow.window).find(window => window.get_id() === id) ?? null;
    }

    _follow(sender, window) {
        const id = window.get_id();
        const changed = () => this._bus.emit_signal(sender, BUS_PATH, BUS_INTERFACE, 'WindowChanged',
            new GLib.Variant('(t)', [id]));
        const handlers = ['position-changed', 'size-changed', 'notify::minimized', 'shown']
            .map(signal => window.connect(signal, changed));
        handlers.push(window.connect('unmanaged', () => {
            this._stopFollowing(this._callers.get(sender));
            changed();
        }));
        return { window, handlers };
    }

    _stopFollowing(caller) {
        if (!caller?.follow)
            return;
        for (const handler of caller.follow.handlers)
            caller.follow.window.disconnect(handler);
        caller.follow = null;
    }

    _activate(window) {
        // A window focused while the overview holds the keyboard does not get the
        // keyboard when the overview lets it go; nor does one focused as it
        // announces its end ('hidden' comes just before it lets go). So the
        // overview closes first, and the window is activated after that.
        if (Main.overview.visible) {
            const hidden = Main.overview.connect('hidden', () => {
                Main.overview.disconnect(hidden);
                GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                    if (windowById(window.get_id()) === window)
                        Main.activateWindow(window);
                    return GLib.SOURCE_REMOVE;
                });
            });
            Main.overview.hide();
            return;
        }
        Main.activateWindow(window);
    }

    _type(keysyms) {
        let time = GLib.get_monotonic_time();
        for (const name of keysyms)
            virtualKeyboard.notify_keyval(time++, Clutter[`KEY_${name}`], Clutter.KeyState.PRESSED);
        for (const name of [...keysyms].reverse())
            virtualKeyboard.notify_keyval(time++, Clutter[`KEY_${name}`], Clutter.KeyState.RELEASED);
    }

    _focusMoved() {
        this._watchFocusedTitle(global.display.focus_window);
        this._emitFocus();
    }

    _watchFocusedTitle(window) {
        if (this._focused && this._focusTitleHandler)
            this._focused.disconnect(this._focusTitleHandler);
        this._focused = window;
        this._focusTitleHandler = window ? window.connect('notify::title', () => this._emitFocus()) : 0;
    }

    _emitFocus() {
        this._exported?.emit_signal('FocusChanged', new GLib.Variant('(t)', [idOf(global.display.focus_window)]));
    }
}
