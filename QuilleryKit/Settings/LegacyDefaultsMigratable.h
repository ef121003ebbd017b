#pragma once

// Adopted by a settings object (see Defaults) that takes over values its feature used to keep in
// the user defaults. When the object is made and didCompleteLegacyDefaultsMigration() is false,
// migrateLegacyDefaults() runs: it copies the old values into the object's settings (each
// assignment is saved as usual) and then sets the flag, so it runs once.
class LegacyDefaultsMigratable {
public:
    virtual ~LegacyDefaultsMigratable() = default;
    virtual bool didCompleteLegacyDefaultsMigration() const = 0;
    virtual void setDidCompleteLegacyDefaultsMigration(bool value) = 0;
    virtual void migrateLegacyDefaults() = 0;
};
