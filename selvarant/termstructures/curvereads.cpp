/*
 * Serves curve reads from a kept list while a Scope is alive on the thread, and straight from the
 * curve otherwise. Opening a Scope rewinds the cursor but keeps the entries, so a caller repeating
 * its reads in the same order finds each one without a search.
 */
#include <selvarant/termstructures/curvereads.hpp>

namespace QuantLib {

    namespace {
        //! the most reads kept: a caller pricing ever other bonds starts again past it
        const Size mostReads = 4096;
    }

    thread_local CurveReads* CurveReads::active_ = nullptr;

    CurveReads::Scope::Scope(CurveReads& reads) : outer_(active_) {
        active_ = &reads;
        reads.next_ = 0;
    }

    // Restoring the outer pointer lets scopes nest, provided they end in reverse order on the
    // thread that opened them.
    CurveReads::Scope::~Scope() { active_ = outer_; }

    DiscountFactor CurveReads::discount(const Handle<YieldTermStructure>& curve, Time t) {
        return active_ != nullptr ? active_->read(curve, Discount, t) : curve->discount(t, false);
    }

    Rate CurveReads::forward(const Handle<YieldTermStructure>& curve, Time t) {
        return active_ != nullptr ? active_->read(curve, Forward, t)
                                  : curve->forwardRate(t, t, Continuous, NoFrequency, false).rate();
    }

    void CurveReads::update() {
        // A notification does not say which curve changed, so the reads of all curves go.
        reads_.clear();
        next_ = 0;
    }

    Real CurveReads::read(const Handle<YieldTermStructure>& curve, Kind kind, Time t) {
        const YieldTermStructure* link = curve.currentLink().get();
        const auto same = [&](const Read& r) { return r.curve == link && r.kind == kind && r.t == t; };
        if (next_ < reads_.size() && same(reads_[next_]))
            return reads_[next_++].value;
        // Reads out of order are searched for: with A, B, C kept, reading A and then C finds C
        // here and moves the cursor to 3.
        for (Size i = 0; i < reads_.size(); ++i)
            if (same(reads_[i])) {
                next_ = i + 1;
                return reads_[i].value;
            }
        // a read that fails (beyond the curve's range) is not kept, and fails again
        const Real value = kind == Discount ? curve->discount(t, false)
                                            : curve->forwardRate(t, t, Continuous, NoFrequency, false).rate();
        if (reads_.size() == mostReads)
            reads_.clear();
        // QuantLib's Observer holds a shared pointer to what it watches, so the raw pointer kept
        // as the key stays that of a living curve.
        registerWith(curve.currentLink());
        reads_.push_back({link, kind, t, value});
        next_ = reads_.size();
        return value;
    }

}
