// Unpacking each built-in package: LZMA decode, x86 conversion for the loader,
// and the segment table walk. Throughput counts unpacked image bytes.
#include <benchmark/benchmark.h>

#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwarePackage.h"

namespace {

void UnpackEntry(benchmark::State& state) {
    const norvane::FW_Entry& entry = norvane::BuiltInFirmware()[state.range(0)];
    uint64_t unpackedBytes = 0;
    for (auto _ : state) {
        norvane::FirmwareImage image = norvane::LoadFirmwarePackage(entry.data, entry.size);
        benchmark::DoNotOptimize(image.buffer.get());
        unpackedBytes += image.length;
    }
    state.SetBytesProcessed(static_cast<int64_t>(unpackedBytes));
}

}  // namespace

BENCHMARK(UnpackEntry)
    ->ArgName("entry")
    ->Arg(norvane::kDeviceIndexZKS310)
    ->Arg(norvane::kDeviceIndexZKM420)
    ->Arg(norvane::kLoaderEntryIndex)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
