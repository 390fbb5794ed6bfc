/*
 Random sequence generators: handles on the generator interface. IRsgWrapper
 holds a shared pointer (empty when built without arguments); core_Rsg,
 core_RsgExternal and core_RsgLatinHs build theirs through the generator
 factory and pass wherever an IRsgWrapper is asked for.
*/

%{
#include <selvarant/factories/rsgfactory.hpp>


class RsgPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgPtr(long sampleNum, long dimension, long seed, long skip, bool isMomentMatching,
           const std::string& randomType, const std::string& subType,
           const std::string& randomTransformType)
    : ext::shared_ptr<IRsgWrapper>(RsgFactory::rsg(sampleNum, dimension, seed, skip,
                                                   isMomentMatching, randomType, subType,
                                                   randomTransformType)) {}
};

class RsgExternalPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgExternalPtr(long sampleNum, long dimension, const std::vector<std::vector<double> >& arr2d)
    : ext::shared_ptr<IRsgWrapper>(RsgFactory::external_rsg(sampleNum, dimension, arr2d)) {}
};

class RsgLatinHsPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgLatinHsPtr(const ext::shared_ptr<IRsgWrapper>& baseRsg, long dimension,
                  const std::string& randomTransformType)
    : ext::shared_ptr<IRsgWrapper>(RsgFactory::latinhs_rsg(baseRsg, dimension, randomTransformType)) {}
};
%}

namespace QuantLib {
    typedef ::IRsgWrapper IRsgWrapper;
}

// a method called on None must fail before it reaches an empty pointer
%typemap(check) ext::shared_ptr<IRsgWrapper>* self, const ext::shared_ptr<IRsgWrapper>* self,
                RsgPtr* self {
    if (!$1)
        %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
}

%ignore IRsgWrapper;
class IRsgWrapper {
  public:
    std::string type() const;
    std::vector<Real> nextSequence() const;
    long dimension() const;
    long sampleNum() const;
    long skip() const;
    void reset();
};
%template(IRsgWrapper) ext::shared_ptr<IRsgWrapper>;

%feature("autodoc", "
core_Rsg(long sampleNum, long dimension, long seed, long skip, bool isMomentMatching, std::string const & randomType, std::string const & subType, std::string const & randomTransformType) -> core_Rsg

    Parameters
    ----------
    sampleNum : int - sequences drawn in one run, more than 10
    dimension : int - for a scenario generator, (grid size - 1) x the models' factors (G2 and Heston take two)
    seed : int - 0 draws a seed (Ranlux takes 0 as given); seed() and the result file report the seed used
    skip : int - leading sequences dropped
    isMomentMatching : bool
    randomType : string ( pseudo, sobol, halton, faure )
    subType : string - for pseudo ( mersenneTwister, knuth, ranlux3, ranlux4, lecuyer ), for sobol ( unit, jaeckel, sobollevitan, sobollevitanlemieux, joekuod5, joekuod6, joekuod7, kuo, kuo2, kuo3 ), not used for halton and faure
    randomTransformType : string ( uniform, boxMullerNormal, centralLimitNormal, InvNormal, Possion, StudentT ) - a scenario generator takes boxMullerNormal, centralLimitNormal and InvNormal, the standard normal draws its models need, and refuses the others
") RsgPtr::RsgPtr;
%rename(core_Rsg) RsgPtr;
class RsgPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgPtr(long sampleNum, long dimension, long seed, long skip, bool isMomentMatching,
           const std::string& randomType, const std::string& subType,
           const std::string& randomTransformType);
    %extend {
        long seed() { return (*self)->seed(); }
        bool isMomentMatching() { return (*self)->isMomentMatching(); }
    }
};

// a NumPy array comes as nested lists: its own scalars are not Python numbers
%feature("pythonprepend") RsgExternalPtr::RsgExternalPtr %{
    if type(arr2d).__module__ == "numpy":
        arr2d = arr2d.tolist()
%}
%rename(core_RsgExternal) RsgExternalPtr;
class RsgExternalPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgExternalPtr(long sampleNum, long dimension, const std::vector<std::vector<double> >& arr2d);
};

%feature("autodoc", "
core_RsgLatinHs(IRsgWrapper baseRsg, long dimension, std::string const & randomTransformType) -> core_RsgLatinHs

    Over the base generator's sampleNum draws each coordinate fills each of
    sampleNum equal strata once; reset() starts a new hypercube.

    Parameters
    ----------
    baseRsg : IRsgWrapper - of uniform numbers (or external ones), each placed inside its stratum of [0, 1)
    dimension : int - a whole multiple of the base generator's
    randomTransformType : string ( Uniform, InvNormal ) - a scenario generator takes InvNormal
") RsgLatinHsPtr::RsgLatinHsPtr;
%rename(core_RsgLatinHs) RsgLatinHsPtr;
class RsgLatinHsPtr : public ext::shared_ptr<IRsgWrapper> {
  public:
    RsgLatinHsPtr(const ext::shared_ptr<QuantLib::IRsgWrapper>& baseRsg, long dimension,
                  const std::string& randomTransformType);
};

%pythoncode %{
_document({
    core_Rsg: """
A generator of sequences of dimension numbers, one sequence per scenario:
pseudo-random or low-discrepancy (randomType, subType), mapped to a law by
randomTransformType: uniform on (0, 1); boxMullerNormal, centralLimitNormal and
InvNormal standard normal; Possion and StudentT. A scenario generator reads
the numbers as standard normal shocks, so it needs one of the normal
transforms. sampleNum is the count of sequences a run draws (the scenarios);
skip sequences are dropped first; with isMomentMatching each coordinate is
shifted so that the run's sampleNum sequences average to 0.
""",
    core_RsgExternal: """
Sequences given by the caller: sampleNum rows of exactly dimension finite
numbers (nested lists or a NumPy array), served in order, one row per
scenario. They are used as given: a scenario generator reads them as standard
normal shocks.
""",
    core_RsgLatinHs: """
A Latin hypercube over a base generator's sequences, of dimension a whole
multiple of the base's, mapped to uniform or standard normal numbers
(randomTransformType Uniform or InvNormal).
""",
})
%}
