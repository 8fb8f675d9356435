// Code page 936 through Qt's ICU codecs (GBK). Where Qt has none the bytes
// are taken as Latin-1, so every byte is still shown.
#include "codepage.h"

#include <QStringDecoder>

QString FromCodePage936(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    // A stateless decoder drops a lead byte left at the end; a blank behind
    // it turns it into U+FFFD as elsewhere, and is taken off again.
    QString text = decoder(QByteArray(bytes.data(), bytes.size()) + ' ');
    text.chop(1);
    return text;
}
