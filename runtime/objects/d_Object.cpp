#include "objects/d_Object.h"

d_Object::d_Object() {}

bool d_Object::reserveIdentity() { return false; }
