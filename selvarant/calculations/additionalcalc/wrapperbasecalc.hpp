/*
 The wrapper bases: calculations on one, two or any number of sources.

 A concrete calculation supplies its formula (calculate_path) and its output
 type; the bases size the source graph, evaluate each source once per
 scenario, pass the calculated flag on, and apply the formula to analytic
 paths and to paths given by the caller.
*/

#ifndef selvarant_wrapperbasecalc_hpp
#define selvarant_wrapperbasecalc_hpp

#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>
#include <selvarant/processes/processmodel.hpp>

namespace QuantLib {

    // Holds one source and treats it as a list of length one: the shared helpers take a pointer
    // and a count, so the address of source_ serves as the array. A subclass normally supplies
    // calculate_path(), which the scenario, analytic and given-path routes all end in.
    class UnaryWrapperCalc : public WrapperCalc {
      public:
        UnaryWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source)
        : WrapperCalc(std::move(name)), source_(source) {
            // Called from the body because source_ must be set before the helper reads it through
            // the pointer.
            nestOverSources(&source_, 1);
        }

        void set_calculated_flag(bool flag) override { pass_flag(&source_, 1, flag); }
        // The source has to be evaluated before calc_addi_arr() reads its current path.
        void calc_arr(const TimeGridExt& grid) override { evaluate(&source_, 1, grid); }
        Array analytic_path(const TimeGridExt& grid) const override;
        // This and source_name() use the source without a test, so source_ must not be null.
        std::string model_type() const override { return source_->model_type(); }
        std::string source_name() const override { return source_->name; }
        // Matches the number of paths test_calc_arr() asks for.
        Size source_num() const override { return 1; }
        Curves curves() const override { return joined_curves(&source_, 1); }
        // A subclass that overrides this to add a check against the grid still has to call this
        // version, or the arrays are not sized.
        void set_array(const TimeGridExt& grid) override { size_with_sources(&source_, 1, grid); }
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        void calc_addi_arr(const TimeGridExt& grid) override;

        //! the formula; out is already sized
        virtual void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const;

        // Returns a reference to the member, valid while this object lives; a caller who needs the
        // source for longer copies the pointer.
        const boost::shared_ptr<ProcessValue>& base_pv() const { return source_; }

      private:
        boost::shared_ptr<ProcessValue> source_;
    };

    // Two sources in a fixed order: the constructor's first is the first argument of
    // calculate_path() and the one base_pv1() returns. A difference or a quotient depends on that
    // order.
    class BinaryWrapperCalc : public WrapperCalc {
      public:
        BinaryWrapperCalc(std::string name,
                          const boost::shared_ptr<ProcessValue>& source1,
                          const boost::shared_ptr<ProcessValue>& source2)
        : WrapperCalc(std::move(name)), sources_{source1, source2} {
            // The member array decays to a pointer to its first element, so the same helpers serve
            // with a count of 2.
            nestOverSources(sources_, 2);
        }

        void set_calculated_flag(bool flag) override { pass_flag(sources_, 2, flag); }
        void calc_arr(const TimeGridExt& grid) override { evaluate(sources_, 2, grid); }
        Array analytic_path(const TimeGridExt& grid) const override;
        std::string model_type() const override { return joined_model_types(sources_, 2); }
        std::string source_name() const override { return joined_names(sources_, 2); }
        Size source_num() const override { return 2; }
        Curves curves() const override { return joined_curves(sources_, 2); }
        void set_array(const TimeGridExt& grid) override { size_with_sources(sources_, 2, grid); }
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        void calc_addi_arr(const TimeGridExt& grid) override;

        // The sources arrive in constructor order on each route. out already has its length, so a
        // formula writes its nodes and does not resize it.
        virtual void calculate_path(const Array& source1,
                                    const Array& source2,
                                    const TimeGridExt& grid,
                                    Array& out) const;

        const boost::shared_ptr<ProcessValue>& base_pv1() const { return sources_[0]; }
        const boost::shared_ptr<ProcessValue>& base_pv2() const { return sources_[1]; }

      private:
        boost::shared_ptr<ProcessValue> sources_[2];
    };

    // A list of sources, fixed at construction. Given paths, pointers and pv_list() share the
    // order of that list, so a subclass can pair data of its own, such as weights, with a source
    // by index.
    class MultaryWrapperCalc : public WrapperCalc {
      public:
        //! the list must not be empty
        MultaryWrapperCalc(std::string name,
                           const std::vector<boost::shared_ptr<ProcessValue> >& sources);

        void set_calculated_flag(bool flag) override {
            pass_flag(sources_.data(), sources_.size(), flag);
        }
        void calc_arr(const TimeGridExt& grid) override {
            evaluate(sources_.data(), sources_.size(), grid);
        }
        Array analytic_path(const TimeGridExt& grid) const override;
        std::string model_type() const override {
            return joined_model_types(sources_.data(), sources_.size());
        }
        std::string source_name() const override {
            return joined_names(sources_.data(), sources_.size());
        }
        // Counts list entries, so a source listed twice needs two paths in test_calc_arr().
        Size source_num() const override { return sources_.size(); }
        Curves curves() const override { return joined_curves(sources_.data(), sources_.size()); }
        void set_array(const TimeGridExt& grid) override {
            size_with_sources(sources_.data(), sources_.size(), grid);
        }
        using ProcessValue::test_calc_arr;
        Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) override;
        void calc_addi_arr(const TimeGridExt& grid) override;

        // The pointers refer to arrays owned elsewhere: by the sources in a scenario, by the
        // caller or a local vector on the other routes. An override must not keep them past the
        // call.
        virtual void calculate_path(const std::vector<const Array*>& sources,
                                    const TimeGridExt& grid,
                                    Array& out) const;

        const std::vector<boost::shared_ptr<ProcessValue> >& pv_list() const { return sources_; }

      private:
        // A copy of the caller's list, so later changes to that list have no effect here. The
        // shared pointers keep the sources alive.
        std::vector<boost::shared_ptr<ProcessValue> > sources_;
        // the sources' current paths, kept so that evaluation does not allocate
        std::vector<const Array*> current_;
    };

    namespace utils {
        //! the process models a value rests on, depth first, duplicates kept
        std::vector<boost::shared_ptr<ProcessModel> >
        find_models(const boost::shared_ptr<ProcessValue>& value);
    }

}

#endif
