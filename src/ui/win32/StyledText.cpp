/*
 * Appends text to a rich-edit control, either in a style built on the format found at the
 * selection or in that format unchanged. AppendStyledText saves the selection's format, writes a
 * changed copy at the end of the text, inserts, and then puts the saved format back, so later
 * inserts at the caret are not affected. MoveCaretToEnd finds the end through EndOfText.
 * AppendTextInStyle turns a style index into one of these two paths.
 */
#include "ui/win32/StyledText.h"

namespace
{
// The position after the last character: the paragraph marks count one each, as
// the control's character positions do.
WIN_LONG EndOfText(HWND hRichEdit)
{
    GETTEXTLENGTHEX length = {GTL_NUMCHARS | GTL_PRECISE, 1200};
    LRESULT nLen = SendMessageA(hRichEdit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    // A negative result is taken as an empty text, so the caret goes to position 0.
    return nLen < 0 ? 0 : static_cast<WIN_LONG>(nLen);
}
}

void AppendStyledText(HWND hRichEdit, BOOL bBold, COLORREF crColour, LONG lSizeTwips, const char* pszText)
{
    CHARFORMATA entry = {};
    entry.cbSize = sizeof(entry);
    // entry is both the base of the piece and the format restored after the insert.
    SendMessageA(hRichEdit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&entry));

    CHARFORMATA piece = entry;
    piece.dwMask |= CFM_BOLD;
    if (bBold)
        piece.dwEffects |= CFE_BOLD;
    else
        piece.dwEffects &= ~static_cast<WIN_DWORD>(CFE_BOLD);
    // Zero means that the colour stays unchanged, so pure black (0x000000) cannot be asked for
    // here.
    if (crColour != 0)
    {
        // An automatic colour would win over the value.
        piece.dwMask |= CFM_COLOR;
        piece.dwEffects &= ~static_cast<WIN_DWORD>(CFE_AUTOCOLOR);
        piece.crTextColor = crColour;
    }
    if (lSizeTwips != 0)
    {
        piece.dwMask |= CFM_SIZE;
        piece.yHeight = lSizeTwips;
    }

    // The caret moves before the format is set, so SCF_SELECTION formats the empty selection at
    // the end, which the inserted text then takes.
    MoveCaretToEnd(hRichEdit);
    SendMessageA(hRichEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&piece));
    // A null text inserts nothing, and FALSE keeps the insert out of the undo history.
    SendMessageA(hRichEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pszText != nullptr ? pszText : ""));
    SendMessageA(hRichEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&entry));
}

void MoveCaretToEnd(HWND hRichEdit)
{
    WIN_LONG nEnd = EndOfText(hRichEdit);
    CHARRANGE caret = {nEnd, nEnd};
    SendMessageA(hRichEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
}

void AppendDefaultText(HWND hRichEdit, const char* pszText)
{
    SendMessageA(hRichEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pszText != nullptr ? pszText : ""));
}

void AppendTextInStyle(HWND hRichEdit, int nStyle, const char* pszText)
{
    // An index out of range falls back to the default path instead of reading past TEXT_STYLES.
    if (nStyle < 0 || nStyle >= TEXT_STYLE_COUNT || !TEXT_STYLES[nStyle].bStyled)
    {
        AppendDefaultText(hRichEdit, pszText);
        return;
    }
    const TEXT_STYLE& style = TEXT_STYLES[nStyle];
    AppendStyledText(hRichEdit, style.bBold, style.crColour, style.lSizeTwips, pszText);
}
