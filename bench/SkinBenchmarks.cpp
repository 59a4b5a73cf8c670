// pelinta-skin-bench: what a skinned window costs to make and draw for the first time, the work
// its start adds to a bare window's. Run it at each pixel ratio to compare them:
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 build/bench/pelinta-skin-bench
#include "TBMShapedForm.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

// The skin as the windows carry it: the window takes the picture's size and outline.
void putSkinOn(QWidget& window, const char* picture)
{
    auto* skin = new TBMShapedForm(&window);
    skin->setAutoSize(true);
    skin->setTransparent(true);
    skin->setPicture(QString::fromLatin1(picture));
}

// A window of the main window's size with its skin, made and drawn once: the outline becomes
// the window's shape, and the picture for the screen's ratio is prepared and painted.
void SkinnedWindowFirstDrawing(benchmark::State& state, const char* picture)
{
    for (auto _ : state) {
        QWidget window;
        putSkinOn(window, picture);
        benchmark::DoNotOptimize(window.grab());
    }
    state.counters["ratio"] = qApp->devicePixelRatio();
}

// The yardstick: a window of the same size without a skin, drawn once.
void BareWindowFirstDrawing(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(264, 321);
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BareWindowFirstDrawing)->Unit(benchmark::kMillisecond);

void SkinnedWindowMade(benchmark::State& state, const char* picture)
{
    for (auto _ : state) {
        QWidget window;
        putSkinOn(window, picture);
    }
}
BENCHMARK_CAPTURE(SkinnedWindowMade, main, ":/skins/main.pixels")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(SkinnedWindowFirstDrawing, main, ":/skins/main.pixels")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SkinnedWindowFirstDrawing, plate, ":/skins/plate.pixels")
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The process's first large allocations grow its heap and fault its pages in; that would fall
    // on whichever benchmark ran first, so it falls here.
    QWidget(nullptr).grab(QRect(0, 0, 1024, 1024));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
