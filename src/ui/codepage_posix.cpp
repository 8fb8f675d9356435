// Code page 936 through Qt's ICU codecs (GBK). Where Qt has none the bytes
// are taken as Latin-1, so every byte is still shown.
#include "codepage.h"

#include <QStringDecoder>

QString FromCodePage936(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    return decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
}
