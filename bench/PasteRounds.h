// What the paste benchmarks share: the clock of the windows' key logs, and rounds of sends timed by hand.
#pragma once

#include "app/Form1.h"
#include "pad/Pad.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace inkvane::bench {

// The doodle every timed send carries: one zigzag stroke across the pad of width x height;
// the pad's size becomes the benchmark's label.
inline void drawDoodle(Form1 &form, benchmark::State &state, int width, int height)
{
    form.pic1_MouseDown(Qt::LeftButton, QPointF(10, 10));
    for (int i = 1; i < 40; ++i)
        form.pic1_MouseMove(Qt::LeftButton, QPointF(10 + i * (width - 20) / 40, 10 + (i % 2) * (height - 20)));
    form.pic1_MouseUp(Qt::LeftButton);
    const QSize pad = form.pad().persistentImage().size();
    state.SetLabel(QStringLiteral("%1x%2").arg(pad.width()).arg(pad.height()).toStdString());
}

// The clock of the test windows' log lines (CLOCK_MONOTONIC, in ms).
inline double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The time of the first logged event of that name at or after the moment, in a key log
// of "event<TAB>ms" lines.
inline std::optional<double> loggedAt(const QString &keys, const QString &event, double since)
{
    QFile file(keys);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && QString::fromUtf8(fields[0]) == event && fields[1].toDouble() >= since)
            return fields[1].toDouble();
    }
    return std::nullopt;
}

// One round first, not counted (the first keys of a fresh session come late), then the
// benchmark's rounds: each gives its times in ms, the first the iteration's manual time,
// the others averaged into the named counters. A round that fails has said why and ends it.
template <typename Round>
void countedRounds(benchmark::State &state, Round round, const std::vector<std::string> &counters)
{
    if (!round())
        return;
    std::vector<double> sums(counters.size());
    for (auto _ : state) {
        const std::optional<std::vector<double>> times = round();
        if (!times)
            return;
        state.SetIterationTime(times->front() / 1e3);
        for (std::size_t i = 0; i < counters.size(); ++i)
            sums[i] += (*times)[i + 1];
    }
    for (std::size_t i = 0; i < counters.size(); ++i)
        state.counters[counters[i]] = sums[i] / double(state.iterations());
}

} // namespace inkvane::bench
