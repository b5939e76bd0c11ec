/*
 * Reads and writes a focused field's text through AT-SPI. read takes a snapshot of text, caret and
 * selection and hands it, with the toolkit's way of counting, to ToolkitText, which gives code
 * point offsets. insert starts from that snapshot. It turns code points back into toolkit units,
 * inserts at the end of the selection or at the caret, then deletes the selection. Failing that,
 * and only when the old value was read, it sets the whole contents to the old value followed by
 * the text.
 */
#include "injector/linux/AtspiTextField.h"

#include <memory>
#include <utility>

#include "injector/TextOffsets.h"
#include "injector/ToolkitText.h"
#include "injector/linux/AtspiCalls.h"

namespace tellwick::AtspiTextField {

namespace {

std::optional<int> caretOf(AtspiText* text) {
    AtspiCalls::Error error;
    const int caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed()) return std::nullopt;
    return caret;
}

// How the application counts its text. Qt names its toolkit only on the application object, not
// on its widgets, so the application is asked.
ToolkitText::Counting countingOf(AtspiAccessible* object) {
    AtspiCalls::Error appError;
    // When the application cannot be fetched, the field itself is asked for its toolkit name; no
    // name at all is counted as an empty one.
    GRef<AtspiAccessible> application(atspi_accessible_get_application(object, appError.out()));
    AtspiCalls::Error error;
    std::unique_ptr<gchar, GFree> name(
        atspi_accessible_get_toolkit_name(application ? application.get() : object, error.out()));
    return ToolkitText::countingOf(name ? name.get() : "");
}

TWXError refused(std::string detail) {
    return TWXError(TWXError::Code::accessibilitySetValueRefused,
                    "Couldn't insert the text into the focused field.", std::move(detail));
}

}  // namespace

// While keys still arrive, a caret read after the text may already count characters the text
// did not have: a read is kept once the caret did not move across it.
std::optional<FocusedField> read(AtspiAccessible* field) {
    GRef<AtspiText> text(atspi_accessible_get_text_iface(field));
    if (!text) return std::nullopt;
    std::optional<std::string> value;
    std::optional<int> caret;
    constexpr int attempts = 5;
    // At most five tries; if the caret moves during every one of them, the last text and caret are
    // kept anyway.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto caretBefore = caretOf(text.get());
        value = AtspiCalls::textOf(text.get());
        // Text that cannot be read on any attempt makes the whole field unreadable.
        if (!value) return std::nullopt;
        caret = caretOf(text.get());
        if (caret == caretBefore) break;
    }
    std::optional<std::pair<int, int>> selection;
    AtspiCalls::Error countError;
    // Only the first selection is kept; a failed count or a failed range read leaves the field
    // with no selection.
    if (atspi_text_get_n_selections(text.get(), countError.out()) > 0 && !countError.failed()) {
        AtspiCalls::Error rangeError;
        std::unique_ptr<AtspiRange, GFree> range(atspi_text_get_selection(text.get(), 0, rangeError.out()));
        if (range && !rangeError.failed()) selection = std::pair(range->start_offset, range->end_offset);
    }
    AtspiCalls::Error roleError;
    // A failed role read does not make the field unreadable; it only counts as not a terminal.
    const bool screen = atspi_accessible_get_role(field, roleError.out()) == ATSPI_ROLE_TERMINAL;
    return ToolkitText::fieldOf(*value, countingOf(field), caret, selection, screen);
}

std::optional<TWXError> insert(AtspiAccessible* field, const std::string& text) {
    if (!field) return refused("AX has no focused element (status -1)");
    const auto counting = countingOf(field);
    const auto before = read(field);
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(field));

    int selectedStatus = -1;
    if (editable && before) {
        const auto toUnits = [&](std::size_t codePoints) {
            return static_cast<gint>(ToolkitText::toolkitOffset(before->value, codePoints, counting));
        };
        const auto length = static_cast<gint>(ToolkitText::insertLength(text, counting));
        const auto codePoints = TextOffsets::codePointCount(before->value);
        // With a selection from 3 to 7, the text goes in at 7 and then 3 to 7 is deleted, which
        // leaves the text starting at 3. With neither selection nor caret, the text goes at the
        // end.
        const std::size_t at =
            before->selection ? before->selection->end : before->caret.value_or(codePoints);
        AtspiCalls::Error insertError;
        // Insert after the selection, then remove it: a refused insert deletes nothing.
        const bool inserted = atspi_editable_text_insert_text(editable.get(), toUnits(at), text.c_str(),
                                                              length, insertError.out());
        if (inserted && !insertError.failed()) {
            if (before->selection) {
                AtspiCalls::Error deleteError;
                atspi_editable_text_delete_text(editable.get(), toUnits(before->selection->start),
                                                toUnits(before->selection->end), deleteError.out());
            }
            return std::nullopt;
        }
        // The status is kept only for the message; the next step tries to replace the whole
        // contents.
        selectedStatus = insertError.status();
    }
    if (!before)
        return refused("AX set-value refused (selectedText status " + std::to_string(selectedStatus) +
                       ", value unreadable)");
    int valueStatus = -1;
    if (editable) {
        AtspiCalls::Error setError;
        // The text goes after the old value, whatever the caret or selection was.
        const std::string value = before->value + text;
        if (atspi_editable_text_set_text_contents(editable.get(), value.c_str(), setError.out()) &&
            !setError.failed()) {
            return std::nullopt;
        }
        valueStatus = setError.status();
    }
    // A status of -1 means that step was not tried (no editable interface or no readable value),
    // or that it failed without an error.
    return refused("AX set-value refused (selectedText status " + std::to_string(selectedStatus) +
                   ", value status " + std::to_string(valueStatus) + ")");
}

}  // namespace tellwick::AtspiTextField
