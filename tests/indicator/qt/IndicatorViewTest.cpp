/*
 * Exercises IndicatorView at 480×80, bound to an IndicatorModel. Setting the model's state,
 * transcript or level changes the pill path, the wrapped text lines and the meter paint count that
 * the view exposes. The tests check a long text's width bound for each state, the pill following
 * the model and vanishing when hidden, and how often the meter repaints. A last test renders each
 * state to PNG files.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "indicator/qt/IndicatorView.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

// With WithQtApplication as a base, the application exists before the members. view is declared
// after model because it is built from it.
class IndicatorViewTest : public ::testing::Test, WithQtApplication {
  protected:
    IndicatorViewTest() { view.resize(480, 80); }
    IndicatorModel model;
    IndicatorView view{model};
};

const std::string longTranscript =
    "This is a long live transcript that keeps going well past what two lines of the pill can hold, "
    "so the view has to cut it at the end of the second line and never grow wider than its bound.";

TEST_F(IndicatorViewTest, APillWithALongTextStaysWithinItsBoundsAndThePanel) {
    // For recording the bound is 10+8+320+8+80+28 = 454. For processing it is 16+8+320+28 = 372.
    // Both fit in the 480-wide view.
    const struct {
        IndicatorState state;
        double maxWidth;
    } cases[] = {
        // lead + spacing + text + spacing + meter + padding
        {IndicatorState::recording(), 10 + 8 + 320 + 8 + 80 + 28},
        {IndicatorState::processing(), 16 + 8 + 320 + 28},
        {IndicatorState::notice(longTranscript), 15 + 8 + 320 + 28},
        {IndicatorState::error(longTranscript), 17 + 8 + 320 + 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.description());
        model.state.set(c.state);
        model.transcript.set(longTranscript);
        const auto pill = view.pillPath().boundingRect();
        EXPECT_LE(pill.width(), c.maxWidth);
        // A lower bound 60 below the maximum shows that the text used close to its full 320 width.
        EXPECT_GT(pill.width(), c.maxWidth - 60) << "a long text takes about the whole text width";
        EXPECT_TRUE(QRectF(view.rect()).contains(pill));
        // Exactly two lines means the long text was cut off, not allowed to grow the pill.
        EXPECT_EQ(view.textLines().size(), 2);
    }
}

TEST_F(IndicatorViewTest, PillFollowsTheModelAndHiddenDrawsNothing) {
    EXPECT_TRUE(view.pillPath().isEmpty());
    model.state.set(IndicatorState::recording());
    EXPECT_EQ(view.textLines(), QStringList{QString::fromUtf8("Listening…")});
    const auto placeholderWidth = view.pillPath().boundingRect().width();
    model.transcript.set("hi");
    EXPECT_EQ(view.textLines(), QStringList{"hi"});
    // A shorter text gives a narrower pill, so the width follows the text and is not held at the
    // placeholder's.
    EXPECT_LT(view.pillPath().boundingRect().width(), placeholderWidth) << "the pill keeps its ideal size";
    // The pill is centred in the view at (240, 40), within a pixel for rounding.
    EXPECT_NEAR(view.pillPath().boundingRect().center().x(), 240, 1);
    EXPECT_NEAR(view.pillPath().boundingRect().center().y(), 40, 1);
    model.state.set(IndicatorState::hidden());
    EXPECT_TRUE(view.pillPath().isEmpty());
    EXPECT_TRUE(view.textLines().isEmpty());
}

TEST_F(IndicatorViewTest, TheMeterIsDrawnAgainOnlyWhenItsFillChanges) {
    model.state.set(IndicatorState::recording());
    model.level.set(0.25f);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return view.meterPaints() > 0; }));
    // settled runs the pending events once, then reads the paint count, so any repaint already
    // queued is included.
    const auto settled = [&] {
        QCoreApplication::processEvents();
        return view.meterPaints();
    };
    int paints = settled();

    // Levels that draw what is on screen already: the same level, and levels the bar clips.
    for (float level : {0.25f, 0.25f}) model.level.set(level);
    EXPECT_EQ(settled(), paints) << "an unchanged fill is not drawn again";
    // After 0.25, the level 1.5 clamps to a full bar, a new fill that must repaint. Then 1, 2 and
    // 7 all give that same full bar.
    model.level.set(1.5f);
    ASSERT_TRUE(processEventsUntil([&] { return view.meterPaints() > paints; }));
    paints = settled();
    for (float level : {1.0f, 2.0f, 7.0f}) model.level.set(level);
    EXPECT_EQ(settled(), paints) << "levels beyond the bar all fill it";

    // A burst of new levels is drawn once.
    for (float level : {0.1f, 0.2f, 0.3f, 0.4f}) model.level.set(level);
    ASSERT_TRUE(processEventsUntil([&] { return view.meterPaints() > paints; }));
    // Four levels set back to back fall within one frame, so exactly one more paint shows only the
    // newest.
    EXPECT_EQ(settled(), paints + 1) << "the burst is coalesced";

    // Another state draws no meter; coming back draws it afresh, even at the level it had.
    model.state.set(IndicatorState::processing());
    // The processing state draws no meter. Returning to recording must repaint the meter even
    // though the level is still 0.4.
    model.state.set(IndicatorState::recording());
    paints = view.meterPaints();
    ASSERT_TRUE(processEventsUntil([&] { return view.meterPaints() > paints; }));
    view.hide();
}

// Not a check of pixels: pictures of each pill for a person to look at, in the build folder.
TEST_F(IndicatorViewTest, WritesAScreenshotOfEachState) {
    const struct {
        const char* file;
        IndicatorState state;
        std::string transcript;
        float level;
    } shots[] = {
        {"indicator-recording.png", IndicatorState::recording(), "", 0.6f},
        {"indicator-recording-transcript.png", IndicatorState::recording(),
         "Let's meet at the station at nine", 0.35f},
        {"indicator-processing.png", IndicatorState::processing(), "Let's meet at the station at nine.", 0},
        {"indicator-processing-placeholder.png", IndicatorState::processing(), "", 0},
        {"indicator-notice.png", IndicatorState::notice("Couldn't verify the text landed here."), "", 0},
        {"indicator-error.png", IndicatorState::error("Sign in to dictate"), "", 0},
        // clang-format splits the variation selectors off their emoji here.
        // clang-format off
        {"indicator-long-cjk-emoji.png", IndicatorState::recording(),
         "你好，我们明天上午九点在火车站见面吧😀👍🏽 然后一起去吃早饭🍜🥟，再去博物馆看看新的展览🎨🖼️，"
         "晚上回家之前顺便买点水果🍎🍊🍇和牛奶🥛，别忘了带伞☔️因为天气预报说下午可能会下雨🌧️。",
         0.9f},
        // clang-format on
    };
    const QString folder = TELLWICK_SCREENSHOT_DIR;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& shot : shots) {
        model.state.set(shot.state);
        model.transcript.set(shot.transcript);
        model.level.set(shot.level);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(90, 110, 140));  // a desktop behind the translucent pill
        // Renders the view into the image without showing it. The empty region means the whole
        // widget.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString path = folder + "/" + shot.file;
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace tellwick
