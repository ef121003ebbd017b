#pragma once

// Which optional features this build offers. One instance per process.
class FeatureService {
public:
    static FeatureService& shared();

    // Always true in this build; the snippet view also asks the remote switch before it offers
    // language detection.
    bool supportsLanguageDetection() const { return true; }

private:
    FeatureService() = default;
};
