// The send into a Windows conversation program under Wine beside the GTK 3 client: from the click to
// the picture read by the program and to the send key it received, both seen in the program's log.
#include "EventLoopWait.h"
#include "X11BenchMain.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/SendSequence.h"
#include "support/Controls.h"
#include "target/TargetLock.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace inkvane;
using namespace inkvane::bench;

namespace {

X11Desktop *desktop = nullptr;
test::XProbe *probe = nullptr;
QTemporaryDir *dir = nullptr;
constexpr int iterations = 10;

// A conversation program and the log lines that say it read the picture and got the send key (Enter).
struct Client {
    std::unique_ptr<test::WineWindow> wine;
    std::unique_ptr<test::TestWindow> gtk;
    QString log;
    QString picture;  // the line of a read picture
    QString sendKey;  // the line of the Enter key
};

// The lines of the log, trimmed (the Windows program ends them with CR LF).
QStringList lines(const QString &path)
{
    QStringList out;
    for (const QString &line : test::readLines(path))
        out << line.section(QLatin1Char('\t'), 0, 0).trimmed();
    return out;
}

std::unique_ptr<Client> wineClient()
{
    auto client = std::make_unique<Client>();
    client->log = dir->filePath(QStringLiteral("wine.log"));
    client->picture = QStringLiteral("pasted bitmap=1 dib=1 png=1");
    client->sendKey = QStringLiteral("down 0D");
    client->wine = std::make_unique<test::WineWindow>(
        qEnvironmentVariable("WINEPREFIX"), client->log,
        QStringList{"--title", QStringLiteral("与 好友 聊天中"), "--rect", "300,40,420,200", "--paste",
                    test::onDriveZ(dir->filePath(QStringLiteral("wine")))});
    if (!client->wine->shown())
        return nullptr;
    return client;
}

std::unique_ptr<Client> gtkClient()
{
    auto client = std::make_unique<Client>();
    client->log = dir->filePath(QStringLiteral("gtk.log"));
    client->picture = QStringLiteral("picture");
    client->sendKey = QStringLiteral("Return");
    client->gtk = std::make_unique<test::TestWindow>(
        test::gtkClient(), QStringList{"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x200+300+40",
                                       "--keylog", client->log, "--paste-to", dir->filePath(QStringLiteral("gtk.png"))});
    if (!client->gtk->id())
        return nullptr;
    return client;
}

// Manual time: the click to the picture read by the program. Counter send_key_ms: the click to
// the send key received; both seen as the lines appear in the program's log. One send goes
// first and is not counted.
void run(benchmark::State &state, std::unique_ptr<Client> (*start)())
{
    Form1 form(*desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    test::control<QComboBox>(form, "cboSendType")->setCurrentText(QStringLiteral("Enter"));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        state.SkipWithError("the main window did not come up");
        return;
    }
    // The program's window comes last, so that it is the active one when it is shown.
    test::TestWindow other({"--utf8", QStringLiteral("Other window"), "--geometry", "300x200+850+600"});
    const auto client = start();
    if (!other.id() || !client) {
        state.SkipWithError("the conversation program did not come up");
        return;
    }
    // The program's window is the active one once it is shown; the lock follows.
    if (!waitUntil([&] { return form.lock().isLocked(); }, 10000)) {
        state.SkipWithError("the main window did not lock onto the program's window");
        return;
    }
    form.pic1_MouseDown(Qt::LeftButton, QPointF(10, 10));
    form.pic1_MouseMove(Qt::LeftButton, QPointF(400, 90));
    form.pic1_MouseUp(Qt::LeftButton);

    struct Times {
        double picture, sendKey;
    };
    auto send = [&]() -> std::optional<Times> {
        if (!desktop->requestActivation(other.id())
            || !waitUntil([&] { return probe->activeWindow() == test::numberOf(other.id()); }, 3000)) {
            state.SkipWithError("the other window did not become active");
            return std::nullopt;
        }
        const int before = int(lines(client->log).size());
        std::optional<SendSequence::Outcome> outcome;
        const auto link = QObject::connect(&form.sendSequence(), &SendSequence::finished,
                                           [&](SendSequence::Outcome o) { outcome = o; });
        std::optional<double> picture, sendKey;
        qint64 size = QFileInfo(client->log).size();
        QElapsedTimer clock;
        clock.start();
        form.btnSend_Click();
        const bool done = waitUntil([&] {
            // Only a log that grew is read again.
            const qint64 now = QFileInfo(client->log).size();
            if (now == size)
                return false;
            size = now;
            const double at = double(clock.nsecsElapsed()) / 1e6;
            const QStringList added = lines(client->log).mid(before);
            if (!picture && added.contains(client->picture))
                picture = at;
            if (!sendKey && added.contains(client->sendKey))
                sendKey = at;
            return picture && sendKey;
        }, 8000);
        waitUntil([&] { return outcome.has_value(); }, 5000);
        QObject::disconnect(link);
        if (!done || outcome != SendSequence::Outcome::Typed || *sendKey < *picture) {
            state.SkipWithError("the program did not read the picture and then get the send key");
            return std::nullopt;
        }
        return Times{*picture, *sendKey};
    };
    if (!send())
        return;
    double sendKeySum = 0;
    for (auto _ : state) {
        const auto times = send();
        if (!times)
            return;
        state.SetIterationTime(times->picture / 1e3);
        sendKeySum += times->sendKey;
    }
    state.counters["send_key_ms"] = sendKeySum / double(state.iterations());
}

void GtkClient(benchmark::State &state)
{
    run(state, gtkClient);
}

void WineClient(benchmark::State &state)
{
    if (qEnvironmentVariable("INKVANE_WINE_TESTWIN").isEmpty() || qEnvironmentVariable("WINEPREFIX").isEmpty()) {
        state.SkipWithError("no Win32 conversation program or Wine prefix (run under tests/harness/winesession.sh)");
        return;
    }
    run(state, wineClient);
}

BENCHMARK(GtkClient)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
BENCHMARK(WineClient)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOnX11(argc, argv, "client_timing", desktop, &probe, &dir);
}
