#ifndef TALVOR_TKITE_H
#define TALVOR_TKITE_H

// The application binding of the Talvor object database. Applications and the
// class files written by schemac include this header only: it declares every
// type they can use.
//
//   environment      oTalvor
//   databases        d_Database, d_Transaction, d_Session
//   objects          d_Object, d_Ref_Any, d_Ref<T>
//   collections      d_Collection<T>, d_Varray<T>, d_Dictionary<K, V>,
//                    d_Association<K, V>, d_Iterator<T>
//   queries          d_Extent<T>
//   values           d_String, d_Binary, d_Error and its kinds, and the basic
//                    types d_Long, d_Short, d_ULong, d_UShort, d_Float,
//                    d_Double, d_Boolean, d_Octet, d_Char
//   generated        oCompiledClasses, which the class descriptions schemac
//                    writes with -cls register themselves with

#include "collections/d_Association.h"
#include "collections/d_Collection.h"
#include "collections/d_Dictionary.h"
#include "collections/d_Iterator.h"
#include "collections/d_Varray.h"
#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/d_Errorcodes.h"
#include "core/d_String.h"
#include "core/d_Types.h"
#include "database/d_Database.h"
#include "database/d_Extent.h"
#include "database/d_Project.h"
#include "database/oTalvor.h"
#include "objects/d_Object.h"
#include "objects/d_Ref.h"
#include "objects/d_Ref_Any.h"
#include "objects/d_Session.h"
#include "objects/d_Transaction.h"
#include "schema/oCompiledClasses.h"

#endif
