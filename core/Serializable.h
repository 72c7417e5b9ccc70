#pragma once

class CStream;

// How objects write themselves to a stream and read themselves back. Save and load only through
// Serialize and Deserialize, which run the After hooks and report failures.
class ISerializable
{
public:
    virtual ~ISerializable() = default;

    virtual bool Save(CStream& iStream) = 0;
    virtual bool Load(CStream& iStream) = 0;
    // Called after a successful Save or Load; objects rebuild what depends on loaded values here.
    virtual void AfterSave() {}
    virtual void AfterLoad() {}

    // Save, then AfterSave; on failure the panic "Serialization error" and false.
    bool Serialize(CStream& iStream);
    // Load, then AfterLoad; on failure the panic "Deserialization error" and false.
    bool Deserialize(CStream& iStream);
};
