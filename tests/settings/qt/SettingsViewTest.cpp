/*
 * Widget tests of the Qt settings window, driven by simulated clicks and keys. The window runs
 * over a SettingsModel built on the fakes in SettingsFakes.h and a file picker that answers with a
 * preset path. The fixture builds and shows the view, then settles the rig so the first permission
 * reading lands; tests switch tabs with showTab and find widgets by object name. Cases that loop
 * either call fresh() for new fakes or reset their counters, and many save screenshots under
 * TELLWICK_SCREENSHOT_DIR.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/Log.h"
#include "settings/SettingsFakes.h"
#include "settings/qt/DictionaryRowDelegate.h"
#include "settings/qt/DictionarySettingsView.h"
#include "settings/qt/FilePicker.h"
#include "settings/qt/GeneralSettingsView.h"
#include "settings/qt/SettingsStyle.h"
#include "settings/qt/SettingsView.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/WindowCloseKeyCases.h"

namespace tellwick {
namespace {

using test::entry;
using ::testing::ElementsAre;

// Both dialogs answer with `path`, where nullopt stands for a cancelled dialog. openPath counts
// its calls; savePath keeps the proposed name for checks.
class FakeFilePicker final : public FilePicker {
  public:
    std::optional<QString> openPath(QWidget*) override {
        ++opens;
        return path;
    }
    std::optional<QString> savePath(QWidget*, const QString& proposedName) override {
        proposed = proposedName;
        return path;
    }
    std::optional<QString> path;
    QString proposed;
    int opens = 0;
};

// Creates the folder on every call. For example, "about" becomes settings-about.png inside it.
QString screenshotPath(const char* name) {
    QDir().mkpath(TELLWICK_SCREENSHOT_DIR);
    return QStringLiteral(TELLWICK_SCREENSHOT_DIR "/settings-%1.png").arg(QLatin1String(name));
}

class SettingsViewTest : public ::testing::Test {
  protected:
    // Settling after show() lets the background work started by creating and showing the window
    // finish before the test looks.
    void build() {
        model = rig->make();
        view = std::make_unique<SettingsView>(model, picker);
        view->show();
        rig->settle();
    }

    // Settles and then processes events, so work started by the tab switch and the layouts that
    // follow are done before any check.
    void showTab(int index) {
        view->tabs()->setCurrentIndex(index);
        rig->settle();
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* find(const char* name) const {
        // EXPECT rather than ASSERT, since this returns a value; on a miss the caller gets null.
        auto* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QMessageBox* openAlert() const {
        // Hidden boxes among the view's children are skipped, so a box that has been answered no
        // longer counts.
        for (auto* box : view->findChildren<QMessageBox*>()) {
            if (box->isVisible()) return box;
        }
        return nullptr;
    }

    // The question the privacy tab's Clear asks, on a fresh view.
    QMessageBox* askToClear() {
        // A fresh rig makes the "clear" count and clearPromise start anew; tab 3 is Privacy.
        fresh();
        build();
        showTab(3);
        find<QPushButton>("clear")->click();
        return openAlert();
    }

    QAbstractButton* alertButton(QMessageBox* box, const QString& text) const {
        for (auto* button : box->buttons()) {
            // Matched by visible text; null when no button carries it.
            if (button->text() == text) return button;
        }
        return nullptr;
    }

    void saveScreenshot(QWidget* widget, const char* name) {
        // Layouts settle over a few posted events.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        // Saving the image fails the test if the file can't be written.
        EXPECT_TRUE(widget->grab().save(screenshotPath(name)));
    }

    // Presses Return where a user's key goes: the focused widget of the window in front.
    void pressReturnIn(QWidget* front) {
        // Waits for the given window to be active, because the focus widget belongs to the active
        // window. Return then goes to that widget, as a real key press would.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == front; }));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The text colour the status label's palette paints with.
    QColor statusColor() const { return find<QLabel>("status")->palette().color(QPalette::WindowText); }

    // Clicks the pencil or the trash of a row of the dictionary list.
    void clickRowButton(int row, bool edit) {
        auto* list = find<QListView>("terms");
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // Uses the delegate's own button geometry, so the click lands where the pencil or trash is
        // drawn.
        const QRect target = edit ? DictionaryRowDelegate::editButtonRect(rect)
                                  : DictionaryRowDelegate::deleteButtonRect(rect);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, target.center());
        rig->settle();
    }

    // A new model over new fakes; the old view and model go first, since they use the old fakes.
    void fresh() {
        view.reset();
        model.reset();
        rig = std::make_unique<test::ModelRig>();
    }

    // Replaced by fresh(); seeded by tests before build().
    std::unique_ptr<test::ModelRig> rig = std::make_unique<test::ModelRig>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<SettingsModel> model;
    std::unique_ptr<SettingsView> view;

    // Releases the view and then the model explicitly, while the rig and picker they still refer
    // to are alive.
    ~SettingsViewTest() override {
        view.reset();
        model.reset();
    }
};

TEST_F(SettingsViewTest, WindowHasFiveTabsInOrderAtItsFixedSize) {
    build();
    // 540 by 440 is the window's fixed size. Each tab page below is a scroll area with an icon.
    EXPECT_EQ(view->size(), QSize(540, 440));
    QStringList titles;
    for (int i = 0; i < view->tabs()->count(); ++i) {
        titles << view->tabs()->tabText(i);
        EXPECT_FALSE(view->tabs()->tabIcon(i).isNull());
        EXPECT_NE(qobject_cast<QScrollArea*>(view->tabs()->widget(i)), nullptr);
    }
    EXPECT_EQ(titles, (QStringList{"General", "Dictionary", "Indicator", "Privacy", "About"}));
}

TEST_F(SettingsViewTest, PermissionRowsFollowTheSnapshotAndOpenTheirPane) {
    struct Case {
        const char* name;
        PermissionState state;
        std::vector<std::string> opened;
    };
    // State fields in order are microphone, input monitoring and accessibility; the last case adds
    // why the microphone is missing.
    const std::vector<Case> cases = {
        {"all-granted", {true, true, true}, {}},
        {"missing-two", {true, false, false}, {"Privacy_ListenEvent", "Privacy_Accessibility"}},
        {"missing-all",
         {false, false, false},
         {"Privacy_Microphone", "Privacy_ListenEvent", "Privacy_Accessibility"}},
        {"microphone-monitor", {false, true, true, MicrophoneGap::speakerMonitor}, {"Privacy_Microphone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's rig is reused across cases, so its log and counters are reset here instead
        // of calling fresh().
        rig->calls.clear();
        rig->snapshots = 0;
        rig->permissions = c.state;
        build();
        EXPECT_EQ(rig->snapshots, 1) << "opening the window reads the permissions once";
        std::vector<std::string> opened;
        for (const char* anchor : {"Privacy_Microphone", "Privacy_ListenEvent", "Privacy_Accessibility"}) {
            auto* open = find<QPushButton>((std::string("open-") + anchor).c_str());
            auto* granted = find<QLabel>((std::string("granted-") + anchor).c_str());
            // In each row, exactly one of the Open button and the granted label is visible.
            EXPECT_NE(open->isVisible(), granted->isVisible());
            if (open->isVisible()) {
                open->click();
                opened.push_back(anchor);
            }
        }
        EXPECT_EQ(opened, c.opened);
        std::vector<std::string> panes;
        for (const auto& call : rig->calls) {
            // Strips the five-character "pane " prefix, leaving the anchor.
            if (call.starts_with("pane ")) panes.push_back(call.substr(5));
        }
        EXPECT_EQ(panes, c.opened);
        // Why the microphone is missing, where the reading could tell.
        EXPECT_EQ(find<QLabel>("microphoneGap")->isVisible(),
                  c.state.microphoneGap == MicrophoneGap::speakerMonitor);
        if (std::string(c.name) != "missing-all")
            saveScreenshot(view.get(), (std::string("general-") + c.name).c_str());

        // Everything granted before Re-check, so the microphone row must switch to granted.
        rig->permissions = {true, true, true};
        find<QPushButton>("recheck")->click();
        rig->settle();
        EXPECT_EQ(rig->snapshots, 2);
        EXPECT_FALSE(find<QPushButton>("open-Privacy_Microphone")->isVisible());
        EXPECT_FALSE(find<QLabel>("microphoneGap")->isVisible());
        // Dropped so that the next case's build() starts from a new window.
        view.reset();
    }
}

// Back from another window (the sound settings, say), the rows are read again: a microphone
// chosen there shows without "Re-check".
TEST_F(SettingsViewTest, PermissionRowsAreReadAgainWhenTheWindowIsActiveAgain) {
    rig->permissions = {false, true, true, MicrophoneGap::speakerMonitor};
    build();
    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();
    rig->settle();
    ASSERT_TRUE(find<QLabel>("microphoneGap")->isVisible());
    // Counts every reading so far, including any caused by activating the window above.
    const int before = rig->snapshots;

    QWidget elsewhere;
    elsewhere.show();
    // Another window becomes active while the state changes underneath.
    QApplication::setActiveWindow(&elsewhere);
    QCoreApplication::processEvents();
    rig->permissions = {true, true, true};
    rig->settle();
    EXPECT_EQ(rig->snapshots, before) << "leaving the window reads nothing";

    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();
    rig->settle();
    // Exactly one reading when the settings window is active again.
    EXPECT_EQ(rig->snapshots, before + 1);
    EXPECT_FALSE(find<QLabel>("microphoneGap")->isVisible());
    EXPECT_FALSE(find<QPushButton>("open-Privacy_Microphone")->isVisible());
}

TEST_F(SettingsViewTest, KeyPickerAppliesAtOnceOrAsksFirstForAKeyThatFightsTheSystem) {
    struct Case {
        const char* name;
        ModifierHotkey picked;
        const char* answer;  // the alert's button, or nullptr when no alert is expected
        std::optional<std::string> stored;
        bool labelShown;
    };
    // A null answer means no alert is expected; a null stored value means the hotkey key is never
    // written. Picking the key already in force still stores it and calls back.
    const std::vector<Case> cases = {
        {"caution applies at once", ModifierHotkey::leftCommand, nullptr, "leftCommand", true},
        {"no conflict", ModifierHotkey::leftOption, nullptr, "leftOption", false},
        {"same key again", ModifierHotkey::rightCommand, nullptr, "rightCommand", true},
        {"alert cancelled", ModifierHotkey::fnGlobe, "Cancel", std::nullopt, true},
        {"used anyway", ModifierHotkey::fnGlobe, "Use it anyway", "fnGlobe", true},
        {"alternative taken", ModifierHotkey::fnGlobe, "Use Right Alt (AltGr) instead", "rightOption", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        build();
        rig->calls.clear();
        auto* picker = find<QComboBox>("keyPicker");
        EXPECT_EQ(picker->currentText(), "Right Super (⊞)");
        picker->setCurrentIndex(static_cast<int>(c.picked));
        // Setting the index alone does not emit activated(), which Qt sends only on user
        // interaction, so the signal is emitted by hand as a user's pick would.
        emit picker->activated(static_cast<int>(c.picked));
        if (c.answer) {
            auto* alert = openAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), "This key may conflict");
            EXPECT_EQ(alert->informativeText().toStdString(),
                      model->conflict(ModifierHotkey::fnGlobe)->reason);
            EXPECT_EQ(alert->buttons().size(), 3);
            // The application has not been told yet either.
            EXPECT_EQ(picker->currentText(), "Right Super (⊞)") << "the key in force while the alert is up";
            EXPECT_TRUE(rig->calls.empty());
            if (std::string(c.answer) == "Cancel") saveScreenshot(alert, "general-conflict-alert");
            auto* button = alertButton(alert, c.answer);
            ASSERT_NE(button, nullptr);
            button->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(openAlert(), nullptr);
            // The views have no meta-object of their own, so they are found by name.
            auto* general = dynamic_cast<GeneralSettingsView*>(find<QWidget>("general"));
            ASSERT_NE(general, nullptr);
            // Any answer to the alert, including Cancel, clears the pending conflict.
            EXPECT_FALSE(general->pendingConflict())
                << "still pending: " << rawValue(general->pendingConflict()->hotkey)
                << "; calls: " << ::testing::PrintToString(rig->calls);
        } else {
            EXPECT_EQ(openAlert(), nullptr);
        }
        EXPECT_EQ(rig->defaults.stringValue("hotkey"), c.stored);
        // The callback fires once when a key was stored and never otherwise.
        EXPECT_EQ(rig->count("hotkey " + c.stored.value_or("")), c.stored ? 1 : 0);
        // The picker follows the model's key, including going back to the old key after Cancel.
        EXPECT_EQ(picker->currentIndex(), static_cast<int>(model->hotkey()));
        auto* label = find<QLabel>("conflictText");
        // Shown for any key with a conflict or caution; leftOption and rightOption have none.
        EXPECT_EQ(label->isVisible(), c.labelShown);
        if (c.labelShown) {
            EXPECT_EQ(label->text().toStdString(), model->conflict(model->hotkey())->reason);
        }
        view.reset();
    }
}

// Return in a question is its safe answer: the Fn key the warning is about is not applied, and
// the history is not cleared.
TEST_F(SettingsViewTest, ReturnInAQuestionKeepsThingsAsTheyWere) {
    {
        SCOPED_TRACE("the Fn key warning");
        build();
        auto* picker = find<QComboBox>("keyPicker");
        picker->setCurrentIndex(static_cast<int>(ModifierHotkey::fnGlobe));
        emit picker->activated(static_cast<int>(ModifierHotkey::fnGlobe));
        auto* alert = openAlert();
        ASSERT_NE(alert, nullptr);
        pressReturnIn(alert);
        EXPECT_EQ(openAlert(), nullptr);
        // The default key stays, and nothing is written.
        EXPECT_EQ(model->hotkey(), ModifierHotkey::rightCommand);
        EXPECT_EQ(rig->defaults.stringValue("hotkey"), std::nullopt);
        EXPECT_EQ(picker->currentText(), "Right Super (⊞)");
        auto* general = dynamic_cast<GeneralSettingsView*>(find<QWidget>("general"));
        ASSERT_NE(general, nullptr);
        EXPECT_FALSE(general->pendingConflict());
    }
    {
        SCOPED_TRACE("clearing the history");
        // askToClear() calls fresh(), which replaces the Fn test's window and fakes.
        auto* box = askToClear();
        ASSERT_NE(box, nullptr);
        pressReturnIn(box);
        EXPECT_EQ(openAlert(), nullptr);
        EXPECT_EQ(rig->count("clear"), 0);
    }
}

TEST_F(SettingsViewTest, TheGeneralTabNamesEveryKeyAndModeInPickerOrder) {
    build();
    auto* keys = find<QComboBox>("keyPicker");
    QStringList shown;
    for (int i = 0; i < keys->count(); ++i) shown << keys->itemText(i);
    // The index order matches ModifierHotkey's order, which the key-picker test relies on when it
    // casts a key to an index.
    EXPECT_EQ(shown, (QStringList{"Right Super (⊞)", "Right Alt (AltGr)", "Left Super (⊞)", "Left Alt",
                                  "Right Ctrl", "Fn"}));
    EXPECT_EQ(find<QRadioButton>("holdToTalk")->text(), "Hold to talk");
    EXPECT_EQ(find<QRadioButton>("tapToToggle")->text(), "Tap to toggle");
}

TEST_F(SettingsViewTest, TapModeHintRowComesAndGoesWithModeAndKey) {
    build();
    auto* row = find<QWidget>("tapHintRow");
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(find<QLabel>("modeCaption")->text(), "Hold the key to record; release to stop.");
    // A mode click writes at once, with no Apply step.
    find<QRadioButton>("tapToToggle")->click();
    EXPECT_EQ(rig->defaults.stringValue("activationMode"), "tapToToggle");
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(find<QLabel>("tapHintText")->text(),
              "Right Super (⊞) also triggers shortcuts when pressed, so it can toggle recording by accident. "
              "Right Alt (AltGr) is inert when tapped.");
    auto* use = find<QPushButton>("useAlternative");
    EXPECT_EQ(use->text(), "Use Right Alt (AltGr)");
    saveScreenshot(view.get(), "general-tap-hint");
    // The alternative has no tap hint of its own, so the row hides.
    use->click();
    EXPECT_EQ(rig->defaults.stringValue("hotkey"), "rightOption");
    EXPECT_FALSE(row->isVisible());
    // A change made outside the window reaches it too: rightControl brings the hint back.
    model->setHotkey(ModifierHotkey::rightControl);
    EXPECT_TRUE(row->isVisible());
    find<QRadioButton>("holdToTalk")->click();
    EXPECT_FALSE(row->isVisible());
    EXPECT_THAT(rig->calls, ::testing::Contains("mode holdToTalk"));
}

TEST_F(SettingsViewTest, LanguageHintsAreStoredOnlyOnReturnOrApply) {
    for (const bool byReturn : {true, false}) {
        SCOPED_TRACE(byReturn ? "Return" : "Apply");
        fresh();
        build();
        auto* field = find<QLineEdit>("hintsField");
        EXPECT_EQ(field->text(), "zh, en");
        // Selecting first makes the typed text replace the default "zh, en".
        field->selectAll();
        QTest::keyClicks(field, "EN, zh en");
        EXPECT_EQ(model->languageHintsText(), "EN, zh en");
        EXPECT_FALSE(rig->defaults.value("languageHints"));
        if (byReturn) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            find<QPushButton>("applyHints")->click();
        }
        EXPECT_EQ(rig->defaults.value("languageHints"), DefaultsValue({"en", "zh"}));
        EXPECT_EQ(field->text(), "en, zh");
        view.reset();
    }
}

TEST_F(SettingsViewTest, EscapeAndCtrlWCloseTheWindowFromAFieldOrTheTabs) {
    const auto& cases = testing::kWindowCloseKeyCases;
    for (const auto& c : cases) {
        for (const bool inField : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inField ? " in a field" : " on the tabs"));
            // Built for every case, since the previous case may have closed the window.
            build();
            QWidget* target = inField ? static_cast<QWidget*>(find<QLineEdit>("hintsField"))
                                      : static_cast<QWidget*>(view->tabs()->tabBar());
            QTest::keyClick(target, c.key, c.modifiers);
            EXPECT_EQ(view->isVisible(), !c.closes);
        }
    }
}

TEST_F(SettingsViewTest, ScriptRadioWritesThePreference) {
    build();
    auto* traditional = find<QRadioButton>("traditional");
    auto* page = qobject_cast<QScrollArea*>(view->tabs()->widget(0));
    // Scrolled into view so that the screenshot shows the script options.
    page->ensureWidgetVisible(traditional);
    saveScreenshot(view.get(), "general-script");
    traditional->click();
    EXPECT_EQ(rig->defaults.stringValue("scriptPreference"), "traditional");
    find<QRadioButton>("simplified")->click();
    EXPECT_EQ(rig->defaults.stringValue("scriptPreference"), "simplified");
}

TEST_F(SettingsViewTest, DictionaryFormAddsAndEditsWithItsButtons) {
    rig->dictionary->entries = {entry("e1", "kube cuddle", "kubectl"), entry("e2", "Tellwick", "Tellwick"),
                                entry("e3", "jay son", "JSON", DictionaryEntry::Source::suggested)};
    build();
    showTab(1);
    saveScreenshot(view.get(), "dictionary");
    auto* heardAs = find<QLineEdit>("heardAs");
    auto* spelling = find<QLineEdit>("spelling");
    auto* add = find<QPushButton>("add");
    EXPECT_FALSE(add->isEnabled());
    // A heard-as of spaces alone keeps Add disabled.
    QTest::keyClicks(heardAs, "  ");
    QTest::keyClicks(spelling, "Kubernetes");
    EXPECT_FALSE(add->isEnabled()) << "a phrase of spaces";
    heardAs->clear();
    QTest::keyClicks(heardAs, "k eights");
    EXPECT_TRUE(add->isEnabled());
    add->click();
    rig->settle();
    ASSERT_EQ(rig->dictionary->saved.size(), 1u);
    EXPECT_EQ(rig->dictionary->saved[0].phrase, "k eights");
    EXPECT_TRUE(heardAs->text().isEmpty());
    EXPECT_TRUE(spelling->text().isEmpty());
    EXPECT_EQ(rig->count("dictionaryChange"), 1);

    // Edit the first row (sorted by phrase: "Tellwick"), delete it meanwhile, then save.
    clickRowButton(0, true);
    auto* save = find<QPushButton>("save");
    auto* cancel = find<QPushButton>("cancel");
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(add->isVisible());
    EXPECT_EQ(heardAs->text(), "Tellwick");
    EXPECT_EQ(view->focusWidget(), heardAs) << "typing after the pencil goes into the form";
    saveScreenshot(view.get(), "dictionary-editing");
    cancel->click();
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(heardAs->text().isEmpty());

    clickRowButton(0, true);
    // Deletes row 0 ("Tellwick", id e2) while its edit is still open in the form.
    clickRowButton(0, false);
    EXPECT_THAT(rig->dictionary->deleted, ElementsAre("e2"));
    EXPECT_TRUE(save->isVisible()) << "deleting leaves the form alone";
    // Saving an entry that no longer exists is expected to report that, not to bring the entry
    // back.
    save->click();
    rig->settle();
    EXPECT_EQ(find<QLabel>("status")->text(), "That term no longer exists.");
    EXPECT_TRUE(find<QLabel>("status")->isVisible());
    EXPECT_TRUE(save->isVisible());
    saveScreenshot(view.get(), "dictionary-error");
}

// Typing "heard as", Tab, "spelling", Return adds the term; while editing, Return saves. A form
// that Add would refuse stays as it is.
TEST_F(SettingsViewTest, ReturnInEitherDictionaryFieldAddsOrSaves) {
    rig->dictionary->entries = {entry("e1", "kube cuddle", "kubectl")};
    build();
    showTab(1);
    auto* heardAs = find<QLineEdit>("heardAs");
    auto* spelling = find<QLineEdit>("spelling");
    QTest::keyClicks(heardAs, "k eights");
    // Return without a spelling adds nothing and keeps what was typed.
    QTest::keyClick(heardAs, Qt::Key_Return);
    rig->settle();
    EXPECT_TRUE(rig->dictionary->saved.empty()) << "no spelling yet";
    EXPECT_EQ(heardAs->text(), "k eights");

    QTest::keyClicks(spelling, "Kubernetes");
    QTest::keyClick(spelling, Qt::Key_Return);
    rig->settle();
    ASSERT_EQ(rig->dictionary->saved.size(), 1u);
    EXPECT_EQ(rig->dictionary->saved[0].phrase, "k eights");
    EXPECT_EQ(rig->dictionary->saved[0].canonical, "Kubernetes");
    EXPECT_TRUE(heardAs->text().isEmpty());

    clickRowButton(0, true);
    ASSERT_TRUE(find<QPushButton>("save")->isVisible());
    // "k eights" sorts before "kube cuddle" because a space sorts before "u".
    const std::string edited = rig->dictionary->saved[0].id;  // "k eights" sorts first
    spelling->clear();
    QTest::keyClicks(spelling, "kubectl!");
    // Return in the heard-as field saves the whole form, including the spelling changed in the
    // other field.
    QTest::keyClick(heardAs, Qt::Key_Return);
    rig->settle();
    ASSERT_EQ(rig->dictionary->saved.size(), 2u);
    EXPECT_EQ(rig->dictionary->saved[1].id, edited) << "Return saved the entry being edited";
    EXPECT_EQ(rig->dictionary->saved[1].canonical, "kubectl!");
    EXPECT_TRUE(find<QPushButton>("add")->isVisible());
}

// While a term is being edited, Escape in the form is the form's Cancel: the window stays, the form
// goes back to adding with both fields empty, and nothing is saved. Escape outside the form or
// while adding, and Ctrl+W anywhere, close the window.
TEST_F(SettingsViewTest, EscapeInTheFormWhileEditingCancelsTheEditNotTheWindow) {
    struct Case {
        const char* name;
        bool editing;
        const char* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"Escape in Heard as, editing", true, "heardAs", Qt::Key_Escape, Qt::NoModifier, false},
        {"Escape in Spelling, editing", true, "spelling", Qt::Key_Escape, Qt::NoModifier, false},
        {"Escape on Save, editing", true, "save", Qt::Key_Escape, Qt::NoModifier, false},
        {"Escape in the list, editing", true, "terms", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W in Heard as, editing", true, "heardAs", Qt::Key_W, Qt::ControlModifier, true},
        {"Escape in Heard as, adding", false, "heardAs", Qt::Key_Escape, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        rig->dictionary->entries = {entry("e1", "kube cuddle", "kubectl")};
        build();
        showTab(1);
        auto* heardAs = find<QLineEdit>("heardAs");
        auto* spelling = find<QLineEdit>("spelling");
        if (c.editing) clickRowButton(0, true);
        // Edits the spelling, so a save would show up in `saved`.
        spelling->setFocus();
        QTest::keyClicks(spelling, "!");
        auto* target = find<QWidget>(c.target);
        target->setFocus();
        QTest::keyClick(target, c.key, c.modifiers);
        rig->settle();
        EXPECT_EQ(view->isVisible(), !c.closes);
        EXPECT_TRUE(rig->dictionary->saved.empty());
        // A closed window has no form left to check.
        if (c.closes) continue;
        auto* form = dynamic_cast<DictionarySettingsView*>(find<QWidget>("dictionary"));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->editingID(), std::nullopt);
        EXPECT_TRUE(find<QPushButton>("add")->isVisible());
        EXPECT_FALSE(find<QPushButton>("save")->isVisible());
        EXPECT_TRUE(heardAs->text().isEmpty());
        EXPECT_TRUE(spelling->text().isEmpty());
        if (std::string(c.target) == "heardAs") saveScreenshot(view.get(), "dictionary-edit-escaped");
    }
}

// The file dialogs are Qt's own and start in the user's documents folder, or at home without one;
// never in the working directory.
TEST_F(SettingsViewTest, FileDialogsStartInDocumentsElseHome) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Both variables point into the temporary home, so the documents folder is looked up there and
    // not in the user's own setup.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    DialogFilePicker dialogs;
    // Answers the modal dialog once it runs: where it starts, and what it proposes.
    const auto inspect = [](QString* folder, QStringList* selected) {
        // The open and save calls block in a modal loop; a zero timer fires inside that loop once
        // the dialog is up.
        QTimer::singleShot(0, [folder, selected] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            *folder = dialog->directory().absolutePath();
            *selected = dialog->selectedFiles();
            // Rejected, so each picker call returns nullopt.
            dialog->reject();
        });
    };
    // Without Documents first, since the folder, once made, stays for the rest of the loop.
    for (const bool withDocuments : {false, true}) {
        SCOPED_TRACE(withDocuments);
        const QString expected = withDocuments ? home.path() + "/Documents" : home.path();
        if (withDocuments) {
            ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
        }
        QString folder;
        QStringList selected;
        inspect(&folder, &selected);
        EXPECT_EQ(dialogs.openPath(nullptr), std::nullopt);
        EXPECT_EQ(folder, expected);
        inspect(&folder, &selected);
        EXPECT_EQ(dialogs.savePath(nullptr, "tellwick-dictionary.txt"), std::nullopt);
        EXPECT_EQ(folder, expected);
        // The proposed name is joined to the starting folder.
        EXPECT_EQ(selected, QStringList{expected + "/tellwick-dictionary.txt"});
    }
    // Restores the environment for later tests.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(SettingsViewTest, DictionaryImportReadsStrictUtf8) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool exists;
        std::optional<std::string> status;
        std::vector<std::string> savedPhrases;
    };
    // An invalid byte rejects the whole file, and a missing file gets the same message. The byte
    // order mark is skipped. In the last case, the three good lines are saved, the line with a
    // control character is counted as refused, and the line with an empty phrase is not mentioned
    // in the summary.
    const std::vector<Case> cases = {
        {"invalid byte", QByteArray("ab\xff\tAB\n"), true, "Couldn't read that file.", {}},
        {"byte order mark",
         QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\xA9\tCaf\xC3\xA9\n"),
         true,
         "Imported 1 term, skipped 0 duplicates.",
         {"caf\u00E9"}},
        {"missing file", QByteArray(), false, "Couldn't read that file.", {}},
        {"lines left out",
         QByteArray("a\tA\nb\tB\nc\tC\nd\x01\tD\n\tEmpty\n"),
         true,
         "Imported 3, skipped 0 duplicates; 1 line refused (control characters).",
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        build();
        showTab(1);
        // Each file is named after its case; for the missing case, the path is given but no file
        // is written.
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        if (c.exists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        picker->path = path;
        find<QPushButton>("import")->click();
        rig->settle();
        EXPECT_EQ(model->dictionaryEditor().statusMessage(), c.status);
        std::vector<std::string> saved;
        for (const auto& e : rig->dictionary->saved) saved.push_back(e.phrase);
        EXPECT_EQ(saved, c.savedPhrases);
        // A summary is drawn in red under the form, as a file that could not be read is.
        EXPECT_EQ(statusColor(), SettingsStyle::red);
        if (std::string(c.name) == "lines left out") saveScreenshot(view.get(), "dictionary-imported");
        view.reset();
    }
}

TEST_F(SettingsViewTest, DictionaryExportWritesTheExchangeFile) {
    QTemporaryDir folder;
    rig->dictionary->entries = {entry("e1", "kube cuddle", "kubectl")};
    build();
    showTab(1);
    auto* exportButton = find<QPushButton>("export");
    EXPECT_TRUE(exportButton->isEnabled());

    // A cancelled dialog leaves no status.
    picker->path.reset();  // cancelled
    exportButton->click();
    rig->settle();
    EXPECT_EQ(model->dictionaryEditor().statusMessage(), std::nullopt);

    picker->path = folder.filePath("out.txt");
    exportButton->click();
    rig->settle();
    EXPECT_EQ(picker->proposed, "tellwick-dictionary.txt");
    QFile written(*picker->path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The exchange format is one line per entry: the phrase, a tab, the spelling, a newline.
    EXPECT_EQ(written.readAll(), QByteArray("kube cuddle\tkubectl\n"));
    EXPECT_EQ(model->dictionaryEditor().statusMessage(), "Exported 1 terms.");
    EXPECT_EQ(statusColor(), SettingsStyle::red);
    saveScreenshot(view.get(), "dictionary-exported");

    // Writing into a folder that does not exist makes the export fail.
    picker->path = folder.filePath("no-such-folder/out.txt");
    // Taken just before the failing export, so the single line counted is the one it logs.
    Log::Capture log;
    exportButton->click();
    rig->settle();
    EXPECT_EQ(model->dictionaryEditor().statusMessage(), "Couldn't write the export file.");
    EXPECT_EQ(statusColor(), SettingsStyle::red);
    // The log says where and why; the window keeps its one line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0].message, ::testing::HasSubstr(picker->path->toStdString()));
    EXPECT_THAT(log.lines()[0].message, ::testing::HasSubstr("No such file or directory"));
}

TEST_F(SettingsViewTest, EmptyDictionaryShowsThePlaceholderAndNoExport) {
    build();
    showTab(1);
    EXPECT_FALSE(find<QPushButton>("export")->isEnabled());
    auto* list = find<QListView>("terms");
    // Even with no entries, the list shows one row: the placeholder.
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(),
              "No terms yet. Add names, jargon, or brand names below.");
    saveScreenshot(view.get(), "dictionary-empty");
}

TEST_F(SettingsViewTest, IndicatorAndRetentionTogglesWriteTheirPreferences) {
    build();
    showTab(2);
    auto* shows = find<QCheckBox>("showsTranscript");
    EXPECT_TRUE(shows->isChecked());
    saveScreenshot(view.get(), "indicator");
    shows->click();
    EXPECT_EQ(rig->defaults.value("indicatorShowsTranscript"), DefaultsValue(false));
    // Each click writes and calls back, e.g. two clicks give two calls.
    EXPECT_EQ(rig->count("indicatorPrefs"), 1);
    shows->click();
    EXPECT_EQ(rig->defaults.value("indicatorShowsTranscript"), DefaultsValue(true));
    EXPECT_EQ(rig->count("indicatorPrefs"), 2);

    showTab(3);
    auto* retention = find<QCheckBox>("retention");
    EXPECT_FALSE(retention->isChecked());
    // Retention is stored without any application callback.
    rig->calls.clear();
    retention->click();
    EXPECT_EQ(rig->defaults.value("transcriptRetention"), DefaultsValue(true));
    EXPECT_TRUE(rig->calls.empty());
}

TEST_F(SettingsViewTest, ClearingAsksFirstAndShowsTheOutcome) {
    struct Case {
        const char* name;
        const char* answer;
        std::optional<bool> cleared;  // the application's answer; nothing when it is never asked
        QString shown;
    };
    // A Cancel never reaches the application. A Clear leaves the application's answer pending
    // until the test gives it.
    const std::vector<Case> cases = {
        {"cancelled", "Cancel", std::nullopt, QString()},
        {"cleared", "Clear", true, "Cleared on-device dictation history and corrections."},
        {"failed", "Clear", false, "Couldn't clear stored data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = askToClear();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Clear on-device dictation history and corrections?");
        EXPECT_EQ(box->informativeText(), "This can't be undone. Your personal dictionary is not affected.");
        if (c.cleared == true) saveScreenshot(box, "privacy-confirm");
        alertButton(box, c.answer)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig->count("clear"), c.cleared ? 1 : 0);
        // Answers the application's pending clear, so the window can show the outcome.
        if (c.cleared) rig->clearPromise->set_value(*c.cleared);
        rig->settle();
        auto* status = find<QLabel>("privacyStatus");
        // Hidden while there is no message, as after Cancel.
        EXPECT_EQ(status->isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(status->text(), c.shown);
        if (c.cleared == true) saveScreenshot(view.get(), "privacy");
        view.reset();
    }
}

TEST_F(SettingsViewTest, AboutShowsTheBuildVersion) {
    build();
    showTab(4);
    // Any dotted number for the version, and any build text in the parentheses.
    EXPECT_THAT(find<QLabel>("version")->text().toStdString(),
                ::testing::MatchesRegex("Version [0-9.]+ \\(.+\\)"));
    saveScreenshot(view.get(), "about");
}

}  // namespace
}  // namespace tellwick

// The application lives in main, so it is gone before static destructors run: the input devices
// that simulated key and mouse events create belong to it and cannot outlive Qt's own globals.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QT_QPA_PLATFORM is set before this constructor loads the platform plugin, so the tests need
    // no display.
    QApplication application(argc, argv);
    // A fixed style keeps widget drawing independent of the desktop where the tests run.
    QApplication::setStyle(QStringLiteral("Fusion"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
