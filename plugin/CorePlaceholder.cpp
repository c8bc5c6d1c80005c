namespace vellomar { int corePlaceholder = 0; }
