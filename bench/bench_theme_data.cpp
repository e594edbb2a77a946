// Cost of turning the theme settings into the application's look, paid on every theme, accent,
// font or text-scale change.
#include "bench_support.h"
#include "core/color/material_scheme.h"
#include "core/theme_data.h"
#include "providers/font_settings_provider.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace kv;

// Times two costs apart: deriving a color scheme from one seed with its flag off and on, and
// building the dark theme's data together with its palette and style sheet.
static void BM_MaterialSchemeFromSeed(benchmark::State& state) {
    const QColor seed("#34C759");
    for (auto _ : state)
        benchmark::DoNotOptimize(MaterialScheme::fromSeed(seed, state.range(0) != 0));
}
BENCHMARK(BM_MaterialSchemeFromSeed)->Arg(0)->Arg(1);

static void BM_GetThemeDataWithPaletteAndStyleSheet(benchmark::State& state) {
    // Built once outside the loop, so only the theme work is timed; its text scale of 1.3 is also
    // passed to styleSheet below.
    const FontSettingsState fonts =
        FontSettingsState{}.copyWith(1.3, QStringLiteral("noto_sans"), QStringLiteral("rose"));
    for (auto _ : state) {
        const ThemeData t = getThemeData(QStringLiteral("dark"), fonts);
        benchmark::DoNotOptimize(t.palette());
        benchmark::DoNotOptimize(t.styleSheet(fonts.textScale));
    }
}
BENCHMARK(BM_GetThemeDataWithPaletteAndStyleSheet);

int main(int argc, char** argv) {
    // Must precede the application object, since Qt picks its platform plugin on construction;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
