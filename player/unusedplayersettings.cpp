/*
 * Copies settings between this gadget and an object's properties of the same names through the
 * meta-object, so a newly declared Q_PROPERTY needs no change here.
 */
#include "player/unusedplayersettings.h"

#include <QMetaProperty>

void UnusedPlayerSettings::publishOn(QObject *owner) const
{
    const QMetaObject &meta = staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        owner->setProperty(meta.property(i).name(), meta.property(i).readOnGadget(this));
}

void UnusedPlayerSettings::take(const QObject *owner, const QByteArray &name)
{
    const QMetaObject &meta = staticMetaObject;
    // An undeclared name gives -1 and changes nothing.
    if (const int i = meta.indexOfProperty(name); i >= 0)
        meta.property(i).writeOnGadget(this, owner->property(name));
}
