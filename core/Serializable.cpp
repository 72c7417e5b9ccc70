/*
 * Wraps the virtual Save and Load so that the After hooks run only on success and a failure
 * reaches Panic before false is returned.
 */
#include "core/Serializable.h"

#include "core/Panic.h"

bool ISerializable::Serialize(CStream& iStream)
{
    if (!Save(iStream))
    {
        Panic("Serializable", 13, "Serialization error");
        return false;
    }
    AfterSave();
    return true;
}

bool ISerializable::Deserialize(CStream& iStream)
{
    if (!Load(iStream))
    {
        Panic("Serializable", 24, "Deserialization error");
        return false;
    }
    AfterLoad();
    return true;
}
