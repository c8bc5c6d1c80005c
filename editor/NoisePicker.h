#pragma once

#include "editor/PopUp.h"
#include "editor/SharedInterface.h"

// The noise type selector: a choice box drawn dark on the editor's light face, outline only,
// with its dots inside the box.
class NoisePicker : public qv::PopUp<SharedInterface>
{
public:
    using qv::PopUp<SharedInterface>::PopUp;

    void paint (juce::Graphics& g) override;

protected:
    float dotInset() const noexcept override { return 2.0f; } // the dots sit inside the box
};
