// The indicator pill redrawn with a long live transcript: the transcript grows with every token and
// the level meter redraws with every audio chunk, each time laying the text out again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <string>

#include "indicator/qt/IndicatorView.h"
#include "indicator/qt/PillText.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

std::string transcriptOf(std::size_t characters) {
    const std::string sentence = "the quick brown fox jumps over the lazy dog ";
    std::string text;
    while (text.size() < characters) text += sentence;
    text.resize(characters);
    return text;
}

void BM_IndicatorPaintRecording(benchmark::State& state) {
    qtTestApplication();
    IndicatorModel model;
    IndicatorView view(model);
    view.resize(480, 80);
    model.state.set(IndicatorState::recording());
    model.transcript.set(transcriptOf(static_cast<std::size_t>(state.range(0))));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    float level = 0;
    for (auto _ : state) {
        level = level > 1 ? 0 : level + 0.05f;
        model.level.set(level);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_IndicatorPaintRecording)->Arg(20)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PillTextLayOut(benchmark::State& state) {
    qtTestApplication();
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QString text = QString::fromStdString(transcriptOf(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(PillText::layOut(text, font, 320));
}
BENCHMARK(BM_PillTextLayOut)->Arg(20)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tellwick
