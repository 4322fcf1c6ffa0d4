/*
 * Serves one picture to other X clients as the owner of the CLIPBOARD selection. offer claims the
 * selection with a server timestamp; requests then arrive as events and run through handle,
 * request, serve and convert, and those that want the PNG are held until providePng. Written data
 * is tracked as a transfer until the requestor deletes the property, which counts as a read and
 * draws the next piece of large data. Waiting for a timestamp puts unrelated events into kept, and
 * these are handled before newer ones. Handlers only raise a flag for a change, and readEvents
 * turns it into the changed signal.
 */
#include "ClipboardOwner.h"

#include "EventWait.h"
#include "WineServer.h"
#include "XReply.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcClipboard, "inkvane.clipboard", QtWarningMsg)

namespace inkvane::x11 {

namespace {

// The order must match AtomIndex, which indexes both this list and the atoms interned from it.
constexpr std::array<const char *, 12> AtomNames = {
    "CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "INCR",
    "ATOM_PAIR", "NULL", "image/png", "image/bmp", "CLIPBOARD_MANAGER", "_INKVANE_CLIPBOARD",
};
enum AtomIndex {
    Clipboard, Targets, Timestamp, Multiple, SaveTargets, Incr,
    AtomPair, Null, ImagePng, ImageBmp, ClipboardManager, OwnProperty,
};

// Data larger than this goes in pieces of this size (INCR); a 4K doodle's PNG fits in one.
constexpr std::uint32_t PieceBytes = 1u << 20;
// A request waits this long for the PNG; clients give up after a few seconds.
constexpr int PngPatienceMs = 5000;
// A transfer in pieces that makes no progress for this long is dropped.
constexpr int StalledMs = 10000;
// The server answers a property append at once; past this it is taken as gone.
constexpr int ServerTimeMs = 2000;

using Event = XReply<xcb_generic_event_t>;

// An own copy of the event's fields, because the event goes out of scope once handled while a held
// request lives on.
struct Request {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    std::vector<xcb_atom_t> pairs; // for MULTIPLE: target, property, target, property...
    // Started only when the request is held; sweep measures PngPatienceMs against it.
    QElapsedTimer waiting;
};

// Data on its way into a requestor's property.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    // Held by the transfer itself, so data under way survives when offer clears png and bmp.
    QByteArray data;
    qsizetype sent = 0;
    bool inPieces = false;
    bool lastPieceWritten = false; // the zero-length piece that ends a transfer in pieces
    bool picture = false;
    // The number of the offer the data came from; finished compares it, so a late read of an older
    // picture does not count for the new one.
    std::uint64_t offer = 0;
    QElapsedTimer lastProgress;
};

// A program that read the picture to the end.
struct Reader {
    xcb_window_t requestor = XCB_NONE;
    // Empty when the server cannot tell the process; then only the connection's id bits can match
    // this reader.
    std::optional<std::uint32_t> pid;
};

// The program of the window asked about, looked up once for each picture offered.
struct ProgramOf {
    xcb_window_t window = XCB_NONE;
    std::optional<std::uint32_t> pid;
    bool wineLookedUp = false;
    std::optional<WineServer> wine; // the Wine server that serves it, for a Wine program
    std::vector<std::pair<std::uint32_t, bool>> servedByWine; // readers' pids, and whether that server serves them
};

} // namespace

struct ClipboardOwner::Impl {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    std::array<xcb_atom_t, AtomNames.size()> atoms{};
    // The bits a client may choose in its resource ids; the remaining bits name the connection.
    std::uint32_t idMask = 0;
    bool hasRes = false;
    std::uint32_t pieceBytes = PieceBytes;

    std::uint64_t offer = 0;     // counts the pictures offered
    bool owned = false;
    // Tells a clipboard lost to another owner from one that was never obtained; offer resets it.
    bool takenOver = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    QImage picture;
    QByteArray png;
    // True from offer until providePng or a failed claim; requests for the PNG are held only
    // during this time.
    bool pngPending = false;
    QByteArray bmp;              // made on the first request for it
    std::vector<Request> held;   // waiting for the PNG
    std::vector<Transfer> transfers;
    std::vector<Reader> readers;
    std::optional<ProgramOf> program;
    bool handedOver = false;
    // Raised by handlers and lowered by readEvents, so several changes can share one signal.
    bool changedSinceSignal = false;
    std::deque<Event> kept;      // events read while waiting for a timestamp

    // Also cleans up after a failed open: xcb_connect returns an object even on error, and that
    // object still has to be disconnected. The window stays XCB_NONE if open gave up before
    // creating it.
    ~Impl()
    {
        if (c) {
            if (window != XCB_NONE)
                xcb_destroy_window(c, window);
            xcb_disconnect(c);
        }
    }

    xcb_atom_t atom(AtomIndex a) const { return atoms[a]; }
    // A window of this connection: the owner's own window, never a reader.
    bool isOwn(xcb_window_t of) const { return (of & ~idMask) == (window & ~idMask); }

    std::optional<xcb_timestamp_t> serverTime();
    std::optional<std::uint32_t> pidOf(xcb_window_t window);
    bool sameProgram(const Reader &reader, xcb_window_t window);
    bool servedByItsWine(ProgramOf &program, std::uint32_t readerPid);
    void handle(const xcb_generic_event_t *event);
    void request(const xcb_selection_request_event_t &event);
    void serve(const Request &request);
    void refuse(const Request &request) { notify(request, XCB_NONE); }
    void notify(const Request &request, xcb_atom_t property);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray &data, bool picture);
    void propertyDeleted(xcb_window_t window, xcb_atom_t property);
    void finished(std::size_t index, bool complete);
    void watchRequestor(xcb_window_t requestor);
    void forgetRequestor(xcb_window_t requestor);
    void answerHeld();
    const QByteArray &bmpBytes();
};

// Blocks for at most ServerTimeMs. Events other than the awaited one are put into kept in arrival
// order, so nothing is lost, but they take effect only when drainEvents or the loop in handOver
// runs.
std::optional<xcb_timestamp_t> ClipboardOwner::Impl::serverTime()
{
    // The PropertyNotify of a zero-length append on our window carries the server's time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom(OwnProperty), XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    const QDeadlineTimer deadline(ServerTimeMs);
    while (Event event{waitForEventUntil(c, deadline)}) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (property->window == window && property->atom == atom(OwnProperty))
                return property->time;
        }
        kept.push_back(std::move(event));
    }
    qCDebug(lcClipboard) << "no server time within" << ServerTimeMs << "ms";
    return std::nullopt;
}

// Costs a round trip to the server. The result is empty without a recent enough X-Resource
// extension, when the query fails, or when no entry carries a pid.
std::optional<std::uint32_t> ClipboardOwner::Impl::pidOf(xcb_window_t of)
{
    if (!hasRes)
        return std::nullopt;
    xcb_res_client_id_spec_t spec{of, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // The length is in bytes and a pid takes four, so a shorter value must not be read.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

// Goes from the cheapest test to the dearest: connection bits, then pids, then the Wine server.
// With an id mask of 0x1FFFFF, windows 0x04600007 and 0x04600010 both reduce to 0x04600000 and so
// share a connection.
bool ClipboardOwner::Impl::sameProgram(const Reader &reader, xcb_window_t of)
{
    // Windows of one connection share the bits above the server's id mask.
    if ((reader.requestor & ~idMask) == (of & ~idMask))
        return true;
    // A program can read on a connection of its own.
    if (!reader.pid)
        return false;
    // Another window replaces the cached entry, along with its Wine results. A missing pid is
    // cached too, so the server is not asked again for the same window.
    if (!program || program->window != of)
        program = ProgramOf{of, pidOf(of), false, std::nullopt, {}};
    if (!program->pid)
        return false;
    return program->pid == reader.pid || servedByItsWine(*program, *reader.pid);
}

// The caller must have checked that the pid is set, since it is dereferenced here. The verdict for
// each reader pid is remembered, so repeated calls of pictureFor do not repeat the lookup.
bool ClipboardOwner::Impl::servedByItsWine(ProgramOf &of, std::uint32_t readerPid)
{
    // A Wine program's clipboard is read by another process of its Wine prefix (see WineServer).
    if (!of.wineLookedUp) {
        // Marked even if no Wine server is found, so that an ordinary program is looked up only
        // once.
        of.wineLookedUp = true;
        of.wine = WineServer::of(pid_t(*of.pid));
    }
    if (!of.wine)
        return false;
    for (const auto &[pid, served] : of.servedByWine) {
        if (pid == readerPid)
            return served;
    }
    const bool served = of.wine->serves(pid_t(readerPid));
    of.servedByWine.emplace_back(readerPid, served);
    qCDebug(lcClipboard) << "reader" << readerPid << (served ? "is" : "is not") << "served by the Wine server"
                         << of.wine->pid() << "of process" << *of.pid;
    return served;
}

void ClipboardOwner::Impl::handle(const xcb_generic_event_t *event)
{
    // The mask removes the top bit, which marks events made with SendEvent. A selection notify
    // from another client arrives as 159 and is matched here as 31.
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
        request(*reinterpret_cast<const xcb_selection_request_event_t *>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
        if (clear->selection != atom(Clipboard) || clear->owner != window || !owned)
            break;
        // Transfers under way go on; new requests go to the new owner.
        owned = false;
        takenOver = true;
        // The requestors wait for an answer, so each gets a refusal instead of running into its
        // own timeout.
        for (const Request &waiting : held)
            refuse(waiting);
        held.clear();
        changedSinceSignal = true;
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // A new value is our own write, and only a delete shows that the requestor has read it.
        // Changes on the owner's window are left out, as serverTime looks for those itself.
        if (property->state == XCB_PROPERTY_DELETE && property->window != window)
            propertyDeleted(property->window, property->atom);
        break;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        // This answers the request made in handOver; a property of None means that the manager
        // refused.
        if (notify->requestor == window && notify->selection == atom(ClipboardManager)
            && notify->target == atom(SaveTargets)) {
            handedOver = notify->property != XCB_NONE;
            qCDebug(lcClipboard) << "the clipboard manager" << (handedOver ? "keeps" : "refused") << "the picture";
        }
        break;
    }
    // Arrives for requestors because watchRequestor selects structure events on them.
    case XCB_DESTROY_NOTIFY:
        forgetRequestor(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        break;
    case 0: {
        // A requestor that went away before its answer; nothing waits for the error.
        const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
        qCDebug(lcClipboard) << "X error" << error->error_code << "of request" << error->major_code;
        break;
    }
    default:
        break;
    }
}

// Refuses, holds or serves a request. A refusal is sent as a notify too, because the requestor is
// waiting for one.
void ClipboardOwner::Impl::request(const xcb_selection_request_event_t &event)
{
    Request r;
    r.requestor = event.requestor;
    r.selection = event.selection;
    r.target = event.target;
    // A client of the old kind names no property: the target's name is used.
    r.property = event.property != XCB_NONE ? event.property : event.target;
    r.time = event.time;
    // A request stamped before the claim was meant for the previous owner: with ownedSince at
    // 5000, a time of 4990 is refused and 5000 is accepted. XCB_CURRENT_TIME gives no moment to
    // compare and passes.
    const bool current = owned && event.selection == atom(Clipboard)
        && (event.time == XCB_CURRENT_TIME || event.time >= ownedSince);
    if (!current) {
        qCDebug(lcClipboard) << "refused a request for a clipboard that is not ours";
        refuse(r);
        return;
    }
    // Data put on the owner's own window would wait for a read that never comes,
    // and the owner's window must keep its events: such a request is refused.
    if (isOwn(r.requestor)) {
        qCDebug(lcClipboard) << "refused a request that names the owner's own window";
        refuse(r);
        return;
    }
    bool wantsPng = r.target == atom(ImagePng);
    if (r.target == atom(Multiple)) {
        // The event is tested because r.property already holds the fallback. Without a property
        // there is no list of pairs to read.
        if (event.property == XCB_NONE) {
            refuse(r);
            return;
        }
        // Reads at most 1024 atoms, which is 512 pairs, and leaves the property in place; serve
        // later replaces it with the result.
        XReply<xcb_get_property_reply_t> pairs(xcb_get_property_reply(
            c, xcb_get_property(c, 0, r.requestor, r.property, atom(AtomPair), 0, 1024), nullptr));
        if (pairs && pairs->format == 32) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(pairs.get()));
            // Rounds down to whole pairs: 20 bytes are 5 atoms, and 5 / 2 * 2 keeps 4. The loops
            // that step by two rely on this when they read the atom after i.
            r.pairs.assign(values, values + xcb_get_property_value_length(pairs.get()) / 4 / 2 * 2);
        }
        for (std::size_t i = 0; i < r.pairs.size(); i += 2)
            wantsPng = wantsPng || r.pairs[i] == atom(ImagePng);
    }
    // A MULTIPLE with the PNG among its pairs is held as a whole, its other targets included. A
    // request for image/bmp alone does not wait, since it is made from the picture.
    if (wantsPng && pngPending) {
        r.waiting.start();
        held.push_back(std::move(r));
        return;
    }
    serve(r);
}

// The data is written before the notify, because the requestor may read the property as soon as
// the notify arrives.
void ClipboardOwner::Impl::serve(const Request &r)
{
    // The name costs a round trip to the server, so it is fetched only when it will be logged.
    if (lcClipboard().isDebugEnabled()) {
        XReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, r.target), nullptr));
        qCDebug(lcClipboard) << "request for" << (name ? QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())) : QByteArray())
                             << "from" << r.requestor << "pairs" << r.pairs.size();
    }
    if (r.target != atom(Multiple)) {
        notify(r, convert(r.requestor, r.target, r.property) ? r.property : XCB_NONE);
        return;
    }
    // A pair list that could not be read or had another format ends here as well.
    if (r.pairs.empty()) {
        refuse(r);
        return;
    }
    // Each pair's property is answered on its own; one that fails is set to None.
    std::vector<xcb_atom_t> answered = r.pairs;
    for (std::size_t i = 0; i < answered.size(); i += 2) {
        if (answered[i + 1] == XCB_NONE || !convert(r.requestor, answered[i], answered[i + 1]))
            answered[i + 1] = XCB_NONE;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, atom(AtomPair), 32,
                        static_cast<std::uint32_t>(answered.size()), answered.data());
    notify(r, r.property);
}

// Echoes the selection, target and time of the request so that the requestor can match the answer;
// XCB_NONE as the property means refusal. The flush also sends the property writes queued before
// it.
void ClipboardOwner::Impl::notify(const Request &r, xcb_atom_t property)
{
    xcb_selection_notify_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = r.time;
    event.requestor = r.requestor;
    event.selection = r.selection;
    event.target = r.target;
    event.property = property;
    xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// Writes one target into the requestor's property and returns whether it did; the callers turn
// false into a property of None.
bool ClipboardOwner::Impl::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    if (target == atom(Targets)) {
        const std::array<xcb_atom_t, 6> offered = {atom(Targets), atom(Timestamp), atom(Multiple),
                                                   atom(SaveTargets), atom(ImagePng), atom(ImageBmp)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            offered.size(), offered.data());
        return true;
    }
    if (target == atom(Timestamp)) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
        return true;
    }
    if (target == atom(SaveTargets)) {
        // Asked only of a clipboard manager; as a target it has no data of its own.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom(Null), 32, 0, nullptr);
        return true;
    }
    if (target == atom(ImagePng)) {
        // Requests held for a PNG that could not be made are refused through this test.
        if (png.isEmpty())
            return false;
        send(requestor, property, target, png, true);
        return true;
    }
    if (target == atom(ImageBmp)) {
        const QByteArray &bytes = bmpBytes();
        if (bytes.isEmpty())
            return false;
        send(requestor, property, target, bytes, true);
        return true;
    }
    return false;
}

// Starts a delivery. Small data is written at once, while large data is only announced here and
// then written piece by piece in propertyDeleted. Even a small picture stays in transfers, because
// its delete is what proves that it was read.
void ClipboardOwner::Impl::send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                const QByteArray &data, bool isPicture)
{
    Transfer t;
    t.requestor = requestor;
    t.property = property;
    t.type = type;
    t.data = data;
    t.picture = isPicture;
    t.offer = offer;
    // Data of exactly pieceBytes still goes in one write; one byte more makes it a transfer in
    // pieces.
    t.inPieces = std::uint64_t(data.size()) > pieceBytes;
    t.lastProgress.start();
    // The requestor's deletes of the property tell when it has read each piece.
    if (t.inPieces || isPicture)
        watchRequestor(requestor);
    if (t.inPieces) {
        const auto size = static_cast<std::uint32_t>(data.size());
        // Carries only the total size; the requestor deletes this property to ask for the first
        // piece.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom(Incr), 32, 1, &size);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<std::uint32_t>(data.size()), data.constData());
        t.sent = data.size();
    }
    if (t.inPieces || isPicture)
        transfers.push_back(std::move(t));
}

// Advances a transfer by one step for each delete. With pieces of 1048576 bytes, data of 2621440
// bytes goes as 1048576, 1048576, 524288 and then 0 bytes; the delete of the empty piece completes
// it. A delete that matches no transfer is ignored.
void ClipboardOwner::Impl::propertyDeleted(xcb_window_t requestor, xcb_atom_t property)
{
    const auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer &t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers.end())
        return;
    Transfer &t = *it;
    // Either the whole data was in this one property, or the empty closing piece has now been
    // taken.
    if (!t.inPieces || t.lastPieceWritten) {
        finished(std::size_t(it - transfers.begin()), true);
        return;
    }
    const auto piece = static_cast<std::uint32_t>(std::min<qsizetype>(pieceBytes, t.data.size() - t.sent));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, piece,
                        t.data.constData() + t.sent);
    t.sent += piece;
    // The minimum above is 0 once all bytes are sent, so the empty piece follows without a case of
    // its own.
    t.lastPieceWritten = piece == 0;
    t.lastProgress.start();
    xcb_flush(c);
}

// Removes a transfer, so later indexes shift down by one. Only a complete one of the current offer
// adds a reader; sweep passes false for a stalled one.
void ClipboardOwner::Impl::finished(std::size_t index, bool complete)
{
    // Moved out first, because the erase destroys the slot while the fields are still needed
    // below.
    const Transfer t = std::move(transfers[index]);
    transfers.erase(transfers.begin() + std::ptrdiff_t(index));
    if (complete && t.picture && t.offer == offer) {
        readers.push_back(Reader{t.requestor, pidOf(t.requestor)});
        changedSinceSignal = true;
    }
    // A MULTIPLE can have two transfers to one window; clearing the event mask after the first
    // would leave the second without its deletes.
    const bool more = std::any_of(transfers.begin(), transfers.end(),
                                  [&](const Transfer &other) { return other.requestor == t.requestor; });
    if (!more && !isOwn(t.requestor)) {
        const std::uint32_t none = 0;
        xcb_change_window_attributes(c, t.requestor, XCB_CW_EVENT_MASK, &none);
        xcb_flush(c);
    }
}

// Event masks are kept per client, so this does not disturb what the requestor selected for
// itself. On the owner's window it would replace the mask set in open.
void ClipboardOwner::Impl::watchRequestor(xcb_window_t requestor)
{
    if (isOwn(requestor))
        return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
}

// Drops what was being sent to a destroyed window without counting it as read. Readers already
// noted stay, since they had finished.
void ClipboardOwner::Impl::forgetRequestor(xcb_window_t requestor)
{
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [&](const Transfer &t) { return t.requestor == requestor; }),
                    transfers.end());
}

// providePng must have set png and lowered pngPending first, because serve does not hold a request
// again.
void ClipboardOwner::Impl::answerHeld()
{
    std::vector<Request> waiting;
    waiting.swap(held);
    for (const Request &r : waiting)
        serve(r);
}

// Encodes on first use and keeps the result until the next offer. The result is empty if there is
// no picture or the encoding fails, and then the next request tries again.
const QByteArray &ClipboardOwner::Impl::bmpBytes()
{
    if (bmp.isEmpty() && !picture.isNull()) {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "BMP"))
            bmp.clear();
    }
    return bmp;
}

// Connects, looks up what the server supports and creates the owner's window. On an early return
// the Impl destructor closes the connection.
std::unique_ptr<ClipboardOwner> ClipboardOwner::open()
{
    auto m = std::make_unique<Impl>();
    int screenNumber = 0;
    m->c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m->c))
        return nullptr;
    const xcb_setup_t *setup = xcb_get_setup(m->c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Stops at the last screen if the number is too high: number 3 on a server with two screens
    // ends at the second.
    for (int i = screenNumber; i > 0 && screens.rem > 1; --i)
        xcb_screen_next(&screens);
    if (!screens.data)
        return nullptr;
    m->root = screens.data->root;
    m->idMask = setup->resource_id_mask;

    // All names are sent before the first reply is read, so the lookups share a round trip instead
    // of taking one each.
    std::array<xcb_intern_atom_cookie_t, AtomNames.size()> cookies;
    for (std::size_t i = 0; i < AtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(m->c, 0, static_cast<std::uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(m->c, &xcb_res_id);
    xcb_res_query_version_cookie_t resVersion{};
    if (res && res->present)
        resVersion = xcb_res_query_version(m->c, 1, 2);
    for (std::size_t i = 0; i < AtomNames.size(); ++i) {
        XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m->c, cookies[i], nullptr));
        if (!reply)
            return nullptr;
        m->atoms[i] = reply->atom;
    }
    if (res && res->present) {
        XReply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(m->c, resVersion, nullptr));
        // The query for client ids exists from version 1.2 on; below it pidOf returns nothing and
        // readers are matched by connection only.
        m->hasRes = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    // A little below the largest request, for the request's own header.
    const std::uint32_t largest = xcb_get_maximum_request_length(m->c) * 4;
    m->pieceBytes = std::min(PieceBytes, largest > 1024 ? largest - 1024 : largest / 2);

    m->window = xcb_generate_id(m->c);
    // The values must follow the bit order of the mask, override-redirect before the event mask.
    // serverTime depends on the property events selected here.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m->c, 0, m->window, m->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(m->c);
    if (xcb_connection_has_error(m->c))
        return nullptr;
    return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(m)));
}

// Ties the connection to the Qt event loop in two ways, by socket activity and by a look at the
// queue before the loop sleeps.
ClipboardOwner::ClipboardOwner(std::unique_ptr<Impl> impl) : m(std::move(impl))
{
    auto *notifier = new QSocketNotifier(xcb_get_file_descriptor(m->c), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ClipboardOwner::readEvents);
    // Replies waited for elsewhere can leave events in xcb's queue with nothing on the socket.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ClipboardOwner::readEvents);
    // Runs only while a request waits or a transfer is under way: an idle program does not wake for it.
    m_sweeper = new QTimer(this);
    m_sweeper->setInterval(500);
    connect(m_sweeper, &QTimer::timeout, this, &ClipboardOwner::sweep);
}

void ClipboardOwner::keepSweeping()
{
    const bool pending = !m->held.empty() || !m->transfers.empty();
    // A running timer is not restarted, because this is called on every drain and frequent
    // restarts would keep pushing the timeout away.
    if (pending && !m_sweeper->isActive())
        m_sweeper->start();
    else if (!pending)
        m_sweeper->stop();
}

// Runs while the connection is still open; Impl closes it afterwards, and the selection is lost
// with its window.
ClipboardOwner::~ClipboardOwner()
{
    handOver(2000);
}

void ClipboardOwner::readEvents()
{
    drainEvents();
    if (m->changedSinceSignal) {
        // Lowered before the signal, so a change caused by a slot that calls back into this object
        // gets a signal of its own.
        m->changedSinceSignal = false;
        Q_EMIT changed();
    }
}

// Brings the state up to date, and the public operations begin with it for that reason. Kept
// events go first because they were received earlier.
void ClipboardOwner::drainEvents()
{
    const bool wasChanged = m->changedSinceSignal;
    while (!m->kept.empty()) {
        const Event event = std::move(m->kept.front());
        m->kept.pop_front();
        m->handle(event.get());
    }
    while (Event event{xcb_poll_for_event(m->c)})
        m->handle(event.get());
    // The signal is deferred to the event loop so that callers such as pictureFor do not trigger
    // slots in the middle of their work. If the flag was already up, no second timer is set.
    if (m->changedSinceSignal && !wasChanged)
        QTimer::singleShot(0, this, &ClipboardOwner::readEvents);
    keepSweeping();
}

// Enforces both time limits. With a tick of 500 ms, a held request is refused at the first tick at
// or after 5000 ms, so normally by about 5500 ms.
void ClipboardOwner::sweep()
{
    std::vector<Request> waiting;
    for (Request &r : m->held) {
        if (r.waiting.elapsed() >= PngPatienceMs)
            m->refuse(r);
        else
            waiting.push_back(std::move(r));
    }
    m->held.swap(waiting);
    // Goes backwards because finished erases the entry, which shifts only the entries already
    // visited.
    for (std::size_t i = m->transfers.size(); i-- > 0;) {
        if (m->transfers[i].lastProgress.elapsed() >= StalledMs)
            m->finished(i, false);
    }
    keepSweeping();
}

// Discards everything tied to the previous picture, then claims the clipboard. The order matters:
// old events are drained first, so that they are judged against the old state.
bool ClipboardOwner::offer(const QImage &picture)
{
    drainEvents();
    // From here on, transfers of the previous picture may run to their end but no longer add
    // readers.
    ++m->offer;
    // Requests still waiting were for the picture before.
    for (const Request &r : m->held)
        m->refuse(r);
    m->held.clear();
    m->readers.clear();
    m->program.reset();
    // This format has no alpha channel; the BMP is encoded from this copy, while the PNG comes
    // from the caller.
    m->picture = picture.convertToFormat(QImage::Format_RGB32);
    m->png.clear();
    m->bmp.clear();
    m->pngPending = true;
    m->takenOver = false;
    m->owned = false;
    const auto time = m->serverTime();
    if (!time) {
        m->pngPending = false;
        return false;
    }
    // The request has no reply, and the server ignores it if the time is older than the last
    // change of owner, so the owner is read back.
    xcb_set_selection_owner(m->c, m->window, m->atom(Clipboard), *time);
    XReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m->c, xcb_get_selection_owner(m->c, m->atom(Clipboard)), nullptr));
    m->owned = owner && owner->owner == m->window;
    m->ownedSince = *time;
    if (!m->owned) {
        qCDebug(lcClipboard) << "the server did not give us the clipboard";
        m->pngPending = false;
    }
    // Events read while waiting are handled from the event loop.
    QTimer::singleShot(0, this, &ClipboardOwner::readEvents);
    return m->owned;
}

// Ignored when no PNG is awaited, for example after a failed offer or a second call for the same
// picture.
void ClipboardOwner::providePng(const QByteArray &png)
{
    drainEvents();
    if (!m->pngPending)
        return;
    m->pngPending = false;
    m->png = png;
    // The picture's state goes from Waiting to Refused if the clipboard is still owned, and
    // listeners have to learn of it.
    if (png.isEmpty())
        m->changedSinceSignal = true;
    m->answerHeld();
    xcb_flush(m->c);
    // Answering may have emptied held and started transfers, so the need for the timer is judged
    // again.
    keepSweeping();
    if (m->changedSinceSignal)
        QTimer::singleShot(0, this, &ClipboardOwner::readEvents);
}

ClipboardPicture ClipboardOwner::pictureFor(WindowId reader)
{
    // What the server has said counts; the signal for it goes out from the event loop.
    drainEvents();
    // X window ids have 32 bits and 0 names no window, so other values cannot match a reader.
    if (reader != 0 && reader <= 0xFFFFFFFFu) {
        for (const Reader &r : m->readers) {
            if (m->sameProgram(r, static_cast<xcb_window_t>(reader)))
                return ClipboardPicture::Read;
        }
    }
    // Checked after the readers, so a program that has read the picture still gets Read when
    // another one takes the clipboard later.
    if (m->takenOver)
        return ClipboardPicture::TakenOver;
    // Without a PNG the offer counts as refused only once none is awaited any more; until then the
    // answer is Waiting.
    if (!m->owned || (!m->pngPending && m->png.isEmpty()))
        return ClipboardPicture::Refused;
    return ClipboardPicture::Waiting;
}

// Asks the clipboard manager to save the picture and serves its requests in a loop of its own. It
// gives up at once if the clipboard is not owned, there is no PNG or no manager runs.
bool ClipboardOwner::handOver(int timeoutMs)
{
    drainEvents();
    if (!m->owned || m->png.isEmpty())
        return false;
    XReply<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
        m->c, xcb_get_selection_owner(m->c, m->atom(ClipboardManager)), nullptr));
    if (!manager || manager->owner == XCB_NONE)
        return false;
    const auto time = m->serverTime();
    if (!time)
        return false;
    // The manager copies the targets named in our property, then answers.
    const xcb_atom_t saved = m->atom(ImagePng);
    xcb_change_property(m->c, XCB_PROP_MODE_REPLACE, m->window, m->atom(OwnProperty), XCB_ATOM_ATOM, 32, 1, &saved);
    // Reset before asking, so that the answer to an earlier hand-over cannot count for this one.
    m->handedOver = false;
    xcb_convert_selection(m->c, m->window, m->atom(ClipboardManager), m->atom(SaveTargets), m->atom(OwnProperty),
                          *time);
    xcb_flush(m->c);

    // Served here, without the event loop: the program may be on its way out.
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered && clock.elapsed() < timeoutMs && !xcb_connection_has_error(m->c)) {
        // The answer is noted before the event goes on to handle, which sets handedOver from the
        // same event.
        auto take = [&](Event event) {
            const auto type = event->response_type & 0x7F;
            if (type == XCB_SELECTION_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
                answered = notify->selection == m->atom(ClipboardManager);
            }
            m->handle(event.get());
        };
        // serverTime may have put the manager's or another program's requests here; left alone,
        // they would go unanswered in this loop.
        while (!m->kept.empty()) {
            Event event = std::move(m->kept.front());
            m->kept.pop_front();
            take(std::move(event));
        }
        while (Event event{xcb_poll_for_event(m->c)})
            take(std::move(event));
        // A manager that has taken the clipboard has the picture, answered or not.
        if (answered || !m->owned)
            break;
        // The wait is at least 1 ms because poll takes a negative timeout as endless: with a limit
        // of 2000 and 2003 ms elapsed, the difference would be -3.
        pollfd fd{xcb_get_file_descriptor(m->c), POLLIN, 0};
        ::poll(&fd, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    }
    qCDebug(lcClipboard) << "hand-over after" << clock.elapsed() << "ms: answered" << answered << "kept"
                         << m->handedOver << "clipboard taken" << !m->owned;
    // Losing the clipboard during the loop counts as success as well, even without an answer.
    return m->handedOver || !m->owned;
}

} // namespace inkvane::x11
