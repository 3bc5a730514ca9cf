/*
 * Renders an identifier's four fields as unsigned decimals joined by colons, for example 1:2:5:40.
 */
#include "core/oObjectId.h"

d_String oObjectId::toString() const {
    d_String text(static_cast<unsigned long>(valid));
    text += ':';
    text += static_cast<unsigned long>(database);
    text += ':';
    text += static_cast<unsigned long>(classId);
    text += ':';
    text += static_cast<unsigned long>(record);
    return text;
}
