// Where INDI 2 changed the API the driver uses: the focuser interface's own
// properties are plain vector structs in INDI 1 and property classes in
// INDI 2. NBFOCUSER_INDI_VERSION_MAJOR comes from libindi's pkg-config
// version. The driver's own properties use INDI::Property* classes, which
// both have.
#pragma once

#include <cstddef>

#include <indiapi.h>
#include <indidevapi.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

#ifndef NBFOCUSER_INDI_VERSION_MAJOR
#error "NBFOCUSER_INDI_VERSION_MAJOR must come from the build (libindi's version)"
#endif

namespace nbindi::compat {

#if NBFOCUSER_INDI_VERSION_MAJOR >= 2

using BaseNumber = INDI::PropertyNumber;
using BaseSwitch = INDI::PropertySwitch;

// Both branches define the same functions over BaseNumber and BaseSwitch, so a caller builds
// unchanged against either version; a helper added to one branch is needed in the other too. The
// index is passed on unchecked, and its default of 0 suits a property with one element.
inline double value(const BaseNumber& p, std::size_t i = 0) { return p[i].getValue(); }
inline void setValue(BaseNumber& p, double v, std::size_t i = 0) { p[i].setValue(v); }
inline double maxOf(const BaseNumber& p, std::size_t i = 0) { return p[i].getMax(); }
inline void setMax(BaseNumber& p, double v, std::size_t i = 0) { p[i].setMax(v); }
inline IPState stateOf(const BaseNumber& p) { return p.getState(); }
inline void setState(BaseNumber& p, IPState s) { p.setState(s); }
inline void setState(BaseSwitch& p, IPState s) { p.setState(s); }
inline bool isOn(const BaseSwitch& p, std::size_t i) { return p[i].getState() == ISS_ON; }
// The setters change only the driver's copy. Clients see a new value or state once apply sends the
// property, so set both first.
inline void apply(BaseNumber& p) { p.apply(); }
inline void apply(BaseSwitch& p) { p.apply(); }
inline void applyMinMax(BaseNumber& p) { p.updateMinMax(); }

#else

using BaseNumber = INumberVectorProperty;
using BaseSwitch = ISwitchVectorProperty;

// Here the elements are a plain array behind np or sp, so i must be below the vector's element
// count.
inline double value(const BaseNumber& p, std::size_t i = 0) { return p.np[i].value; }
inline void setValue(BaseNumber& p, double v, std::size_t i = 0) { p.np[i].value = v; }
inline double maxOf(const BaseNumber& p, std::size_t i = 0) { return p.np[i].max; }
inline void setMax(BaseNumber& p, double v, std::size_t i = 0) { p.np[i].max = v; }
inline IPState stateOf(const BaseNumber& p) { return p.s; }
inline void setState(BaseNumber& p, IPState s) { p.s = s; }
inline void setState(BaseSwitch& p, IPState s) { p.s = s; }
inline bool isOn(const BaseSwitch& p, std::size_t i) { return p.sp[i].s == ISS_ON; }
// The null format means that values and state go out without a message text.
inline void apply(BaseNumber& p) { IDSetNumber(&p, nullptr); }
inline void apply(BaseSwitch& p) { IDSetSwitch(&p, nullptr); }
// IDSetNumber sends values but not limits, so a maximum changed with setMax reaches clients
// through this call.
inline void applyMinMax(BaseNumber& p) { IUUpdateMinMax(&p); }

#endif

}  // namespace nbindi::compat
