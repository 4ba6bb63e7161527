// The node framework: module specs, the registry, the node interface, knob units, samples.
namespace vesk {}
