#ifndef TALVOR_QUERY_OQVALUEREF_H
#define TALVOR_QUERY_OQVALUEREF_H

#include "objects/d_Ref_Any.h"
#include "query/oQValue.h"

// A reference member on a member path. It compares with nothing; its use is
// to lead to the next step of the path (`pathNext`, owned), which is read
// from the record of the referenced object.
class oQValueRef : public oQValue {
public:
    oQValueRef() : oQValue(vRef), pathNext(nullptr) {}
    ~oQValueRef() override { release(pathNext); }

    const d_Ref_Any &getValue() const { return value; }
    oQValue *getPathNext() const { return pathNext; }
    // Takes ownership of the next step.
    void setPathNext(oQValue *next) {
        release(pathNext);
        pathNext = next;
    }

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    d_Ref_Any value;
    oQValue *pathNext;
};

#endif
