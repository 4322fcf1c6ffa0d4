// Reading the largest window-types file Inkvane accepts: 1 MiB of small types, as the start-up benchmark's.
#include "target/WindowTypesFile.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

using namespace inkvane;

namespace {

// The number makes each section name distinct: t0 gives 15 bytes, "[t0]" and "title = x" with
// their newlines.
QByteArray largeFile()
{
    QByteArray bytes;
    for (int n = 0;; ++n) {
        const QByteArray type = "[t" + QByteArray::number(n) + "]\ntitle = x\n";
        // Tested before appending, so the result ends on a whole type and never exceeds 1048576
        // bytes; exactly that size still passes.
        if (bytes.size() + type.size() > 1 << 20)
            return bytes;
        bytes += type;
    }
}

void ParseLargeFile(benchmark::State &state)
{
    // Built outside the loop, so only parsing and freeing each result are timed.
    const QByteArray bytes = largeFile();
    const QStringList reserved{QStringLiteral("QQ"), QStringLiteral("WeChat")};
    qsizetype types = 0;
    for (auto _ : state) {
        const WindowTypesFile file = parseWindowTypes(bytes, QStringLiteral("window-types.conf"), reserved);
        types = file.types.size();
        benchmark::DoNotOptimize(types);
    }
    state.counters["types"] = double(types);
}
BENCHMARK(ParseLargeFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
