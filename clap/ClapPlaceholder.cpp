// Placeholder so the wrapper library has an object until the wrapper lands.
namespace clapwrapper { int placeholder = 0; }
