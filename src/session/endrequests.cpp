/*
 * Builds the single EndRequests on demand, and afresh once the application has deleted it.
 */
#include "endrequests.h"

#include <QCoreApplication>
#include <QPointer>

EndRequests &EndRequests::instance()
{
    static QPointer<EndRequests> one;
    if (!one) {
        one = new EndRequests;
        one->setParent(QCoreApplication::instance());
        one->install();
    }
    return *one;
}
