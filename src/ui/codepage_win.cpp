// Code page 936 through Windows' own tables: Qt for Windows built without
// ICU has no GBK decoder, and the system's conversion is the reference.
#include "codepage.h"

#include <windows.h>

namespace {

constexpr UINT Gbk = 936;

// Appends the conversion of all of `bytes`; false (nothing appended) when
// any of them forms no character.
bool AppendExact(QString &out, const char *bytes, int n)
{
    const int units = MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, bytes, n, nullptr, 0);
    if (units <= 0)
        return false;
    const qsizetype at = out.size();
    out.resize(at + units);
    MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, bytes, n, reinterpret_cast<wchar_t *>(out.data() + at), units);
    return true;
}

} // namespace

QString FromCodePage936(QByteArrayView bytes)
{
    QString out;
    const int n = int(bytes.size());
    if (n == 0 || AppendExact(out, bytes.data(), n))
        return out;
    // One character at a time, so one bad byte costs only itself: a lead
    // byte without its trail becomes U+FFFD and the next byte starts anew.
    for (int i = 0; i < n;) {
        const char *at = bytes.data() + i;
        const int length = IsDBCSLeadByteEx(Gbk, BYTE(*at)) && i + 1 < n ? 2 : 1;
        if (AppendExact(out, at, length)) {
            i += length;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            ++i;
        }
    }
    return out;
}
