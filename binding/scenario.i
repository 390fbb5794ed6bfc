/*
 Scenario generation and the scenario result reader.

 The reader is a value class; its path reads come back as nested tuples
 (methods starting with an underscore), which the Python methods of the
 same name without it turn into NumPy arrays. The reads across scenarios
 (a column, the values at a node, time or date) fill a NumPy array in
 place instead: a nested tuple would make a Python float of every value.
*/

%{
#include <selvarant/evolver/scenarioresultreader.hpp>
%}

// a path holding a NUL would reach the file system shortened at it
%{
SWIGINTERN bool selvarant_path_ok(const std::string& path) {
    if (path.find('\0') == std::string::npos)
        return true;
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    return false;
}
%}
%typemap(check) std::string fileName {
    if (!selvarant_path_ok($1))
        SWIG_fail;
}
%typemap(check) const std::string& filename {
    if (!selvarant_path_ok(*$1))
        SWIG_fail;
}

/* A writable C-contiguous array of float64 that a read fills in place; its
   buffer is released when the call ends, however it ends. */
%{
struct SelvarantFilledBuffer {
    Py_buffer view;
    bool held = false;
    ~SelvarantFilledBuffer() {
        if (held)
            PyBuffer_Release(&view);
    }
};
SWIGINTERN bool selvarant_float64(const char* format) {
    if (format && (*format == '@' || *format == '=' || *format == '<'))
        ++format;
    return format && std::string(format) == "d";
}
%}
%typemap(in) (Real* values, Size count) (SelvarantFilledBuffer buffer) {
    if (PyObject_GetBuffer($input, &buffer.view, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
        SWIG_fail;
    buffer.held = true;
    if (buffer.view.itemsize != sizeof(double) || !selvarant_float64(buffer.view.format)) {
        PyErr_SetString(PyExc_TypeError, "a writable C-contiguous array of float64 is expected");
        SWIG_fail;
    }
    $1 = static_cast<Real*>(buffer.view.buf);
    $2 = Size(buffer.view.len) / sizeof(double);
}

/* Room for the values a read across scenarios returns, which the NumPy
   arrays returned view (numpy.frombuffer) and which is freed with the last
   of them: 2 MiB or more, it is faulted a huge page at a time where the
   system gives them (allocateHugePageValues). */
%{
#include <selvarant/utilities/hugepagevalues.hpp>
#include <cstdlib>
#include <new>

struct SelvarantRoom {
    PyObject_HEAD
    QuantLib::Real* values;
    Py_ssize_t bytes;
};
SWIGINTERN void selvarant_room_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    std::free(reinterpret_cast<SelvarantRoom*>(self)->values);
    type->tp_free(self);
    Py_DECREF(type);
}
SWIGINTERN int selvarant_room_buffer(PyObject* self, Py_buffer* view, int flags) {
    const SelvarantRoom* room = reinterpret_cast<const SelvarantRoom*>(self);
    return PyBuffer_FillInfo(view, self, room->values, room->bytes, 0, flags);
}
SWIGINTERN PyObject* selvarant_room_type() {
    static PyType_Slot slots[] = {{Py_tp_dealloc, (void*)selvarant_room_dealloc},
                                  {Py_bf_getbuffer, (void*)selvarant_room_buffer},
                                  {Py_tp_doc, (void*)"_Room: values that arrays a core_ScenarioResult returned view"},
                                  {0, 0}};
    static PyType_Spec spec = {"selvarant._Room", sizeof(SelvarantRoom), 0, Py_TPFLAGS_DEFAULT, slots};
    static PyObject* type = 0;
    if (!type)
        type = PyType_FromSpec(&spec);
    return type;
}
%}
%inline %{
//! room for count float64 values, not initialised
PyObject* _values_room(size_t count) {
    PyObject* type = selvarant_room_type();
    if (!type)
        return 0;
    QuantLib::Real* values;
    try {
        values = QuantLib::allocateHugePageValues(count);
    } catch (const std::bad_alloc&) {
        // a count whose bytes no size holds is named by its values alone
        if (count > SIZE_MAX / sizeof(QuantLib::Real))
            return PyErr_Format(PyExc_MemoryError, "out of memory making room for the values read: %zu values",
                                count);
        return PyErr_Format(PyExc_MemoryError, "out of memory making room for the values read: %zu values, %zu bytes",
                            count, count * sizeof(QuantLib::Real));
    }
    SelvarantRoom* room = PyObject_New(SelvarantRoom, reinterpret_cast<PyTypeObject*>(type));
    if (!room) {
        std::free(values);
        return 0;
    }
    room->values = values;
    room->bytes = Py_ssize_t(count * sizeof(QuantLib::Real));
    return reinterpret_cast<PyObject*>(room);
}
%}

%rename(core_ScenarioResult) ScenarioResultReader;
%nocopyctor ScenarioResultReader;
class ScenarioResultReader {
  public:
    ScenarioResultReader(std::string fileName);

    %rename(_multiPath) multiPath;
    std::vector<std::vector<Real> > multiPath(Size scenCount) const;
    %rename(_assetPath) assetPath;
    std::vector<std::vector<Real> > assetPath(Size assetCount) const;
    %rename(_multiPathTPos) multiPathTPos;
    std::vector<Real> multiPathTPos(Size scenCount, Size t_pos) const;
    %rename(_multiPathTPosInterpolateTime) multiPathTPosInterpolateTime;
    std::vector<Real> multiPathTPosInterpolateTime(Size scenCount, double t) const;
    %rename(_multiPathTPosInterpolateDate) multiPathTPosInterpolateDate;
    std::vector<Real> multiPathTPosInterpolateDate(Size scenCount, Date date) const;
    %rename(_multiPathAllTPos) multiPathAllTPos;
    std::vector<std::vector<Real> > multiPathAllTPos(Size t_pos) const;
    %rename(_multiPathAllTPosInterpolateTime) multiPathAllTPosInterpolateTime;
    std::vector<std::vector<Real> > multiPathAllTPosInterpolateTime(double t) const;
    %rename(_multiPathAllTPosInterpolateDate) multiPathAllTPosInterpolateDate;
    std::vector<std::vector<Real> > multiPathAllTPosInterpolateDate(Date date) const;
    std::vector<std::vector<Real> > analytic_multiPath() const;
    %feature("autodoc", "average_multiPath(core_ScenarioResult self) -> tuple

[asset][node]: each asset's mean path over the scenarios, as the file's
average_data holds it. In a run with model moment matching it holds the
models alone (no calculation) and their means before matching, the raw
simulation's; the means of the matched paths stored are
mm_average_multiPath().") average_multiPath;
    std::vector<std::vector<Real> > average_multiPath() const;
    %feature("autodoc", "mm_average_multiPath(core_ScenarioResult self) -> tuple

[asset][node]: in a run with model moment matching, each asset's mean of the
matched paths stored (the file's mm_average_data); raises in a run without
it.") mm_average_multiPath;
    std::vector<std::vector<Real> > mm_average_multiPath() const;
    %rename(_genInfo) genInfo;
    std::vector<std::string> genInfo() const;
    %rename(_genInfoFields) genInfoFields;
    std::vector<std::vector<std::string> > genInfoFields() const;

    Date refDate() const;
    Date maxDate() const;
    Time maxTime() const;
    int assetNum() const;
    int calcNum() const;
    int timegridNum() const;
    int simulNum() const;
    std::string randomType() const;
    std::string randomSubtype() const;
    int randomMomentMatch() const;
    int modelMomentMatch() const;
    int seed() const;
    int skip() const;
    std::string hashCode() const;
    std::string filename() const;

    %extend {
        // the reads across scenarios into values, which must hold them exactly
        void _assetPathInto(Size assetCount, Real* values, Size count) const {
            $self->assetPath(assetCount, values, count);
        }
        void _multiPathAllTPosInto(Size t_pos, Real* values, Size count) const {
            $self->multiPathAllTPos(t_pos, values, count);
        }
        void _multiPathNodesInto(Size t_pos, Size nodes, Real* values, Size count) const {
            $self->multiPathAllTPos(t_pos, nodes, values, count);
        }
        void _multiPathAllTPosInterpolateTimeInto(double t, Real* values, Size count) const {
            $self->multiPathAllTPosInterpolateTime(t, values, count);
        }
        void _multiPathAllTPosInterpolateDateInto(Date date, Real* values, Size count) const {
            $self->multiPathAllTPosInterpolateDate(date, values, count);
        }
        //! (positioned reads made of the file since it opened, their bytes): what reading cost, for tests
        PyObject* _fileReads() const {
            const NpzArchive::Reads reads = $self->fileReads();
            return Py_BuildValue("(KK)", (unsigned long long)reads.calls, (unsigned long long)reads.bytes);
        }
        %newobject timeGrid;
        //! a copy of the grid of the stored scenarios
        TimeDateGrid* timeGrid() const { return new TimeDateGrid($self->timeGrid()); }
    }

    %pythoncode %{
    def multiPath(self, scenCount):
        "[asset][node] of one scenario"
        import numpy
        return numpy.array(self._multiPath(scenCount))

    def _room(self, *shape):
        "an array of shape, not initialised, in room of its own"
        import math
        import numpy
        return numpy.frombuffer(_values_room(math.prod(shape)), numpy.float64).reshape(shape)

    def _filled(self, fill, where, rows, columns):
        "the array of rows x columns that fill fills in place with the values at where"
        values = self._room(rows, columns)
        fill(where, values)
        return values

    def assetPath(self, assetCount):
        "[scenario][node] of one asset"
        return self._filled(self._assetPathInto, assetCount, self.simulNum(), self.timegridNum())

    def multiPathTPos(self, scenCount, t_pos):
        "[asset] of one scenario at one node"
        import numpy
        return numpy.array(self._multiPathTPos(scenCount, t_pos))

    def multiPathTPosInterpolateTime(self, scenCount, t):
        "[asset] of one scenario at a time in years: linear in time between the nodes around it"
        import numpy
        return numpy.array(self._multiPathTPosInterpolateTime(scenCount, t))

    def multiPathTPosInterpolateDate(self, scenCount, date):
        "[asset] of one scenario at a date: linear in Actual/Actual (ISDA) years between the nodes' dates around it"
        import numpy
        return numpy.array(self._multiPathTPosInterpolateDate(scenCount, date))

    # A node's values are read from cache lines that hold the next nodes' too (8 of a path's doubles a line):
    # the first read of a node, and a read of the node after or before the one read last, gathers the values
    # of the nodes from there on in the direction of reading in one pass: 8 nodes, or as many as fill a huge
    # page (2 MiB, which their room then takes), at most 64 MiB. The other nodes' arrays wait for their own
    # read, each handed out once, until the next such pass replaces them.
    _PASS_NODES, _PASS_BYTES, _HUGE_PAGE = 8, 1 << 26, 1 << 21

    def multiPathAllTPos(self, t_pos):
        "[asset][scenario] at one node"
        assets, scenarios, nodes = self.assetNum(), self.simulNum(), self.timegridNum()
        # anything but a node of the grid given as an int is read alone, and refused as the core refuses it
        if type(t_pos) is not int or not 0 <= t_pos < nodes:
            return self._filled(self._multiPathAllTPosInto, t_pos, assets, scenarios)
        last, waiting = self.__dict__.get("_waiting", (None, {}))
        values = waiting.pop(t_pos, None)
        if values is None:
            node = 8 * assets * scenarios
            most = max(1, min(max(self._PASS_NODES, -(-self._HUGE_PAGE // node)), self._PASS_BYTES // node))
            if last is None or t_pos == last + 1:
                first, count = t_pos, min(most, nodes - t_pos)
            elif t_pos == last - 1:
                first = max(0, t_pos + 1 - most)
                count = t_pos + 1 - first
            else:
                first, count = t_pos, 1
            try:
                read = self._room(count, assets, scenarios)
            except MemoryError:
                # the nodes after are read ahead only where there is room for them: the node alone is what was asked
                if count == 1:
                    raise
                first, count = t_pos, 1
                read = self._room(count, assets, scenarios)
            self._multiPathNodesInto(first, count, read)
            values = read[t_pos - first]
            if count > 1:
                waiting = {first + k: node for k, node in enumerate(read) if first + k != t_pos}
        self._waiting = (t_pos, waiting)
        return values

    def multiPathAllTPosInterpolateTime(self, t):
        "[asset][scenario] at a time in years: linear in time between the nodes around it"
        return self._filled(self._multiPathAllTPosInterpolateTimeInto, t, self.assetNum(), self.simulNum())

    def multiPathAllTPosInterpolateDate(self, date):
        "[asset][scenario] at a date: linear in Actual/Actual (ISDA) years between the nodes' dates around it"
        return self._filled(self._multiPathAllTPosInterpolateDateInto, date, self.assetNum(), self.simulNum())

    def genInfo(self):
        "one (no, name, model_type, output_type, source) per asset"
        return list(self._genInfoFields())
    %}
};

%{
#include <selvarant/factories/evolverfactory.hpp>

typedef std::vector<boost::shared_ptr<QuantLib::ProcessModel> > ProcessModelVector;
// calculations travel as process values; the factory refuses anything else
typedef std::vector<boost::shared_ptr<QuantLib::ProcessValue> > AdditionalCalcVector;

typedef boost::shared_ptr<QuantLib::IEvolverBase> IEvolverBaseHandle;

// the grid typemap always hands over a dated grid, whatever Python passed
inline const QuantLib::TimeGridExt& dated(const QuantLib::TimeGrid& grid) {
    return static_cast<const QuantLib::TimeGridExt&>(grid);
}

// handles whose constructors call the scenario-generator factory
class ScenarioGeneratorPtr : public boost::shared_ptr<QuantLib::IEvolverBase> {
  public:
    ScenarioGeneratorPtr(const ProcessModelVector& models,
                         const QuantLib::Matrix& corr,
                         const QuantLib::TimeGrid& timeGrid,
                         const boost::shared_ptr<QuantLib::IRsgWrapper>& rsg,
                         bool autoGenerate,
                         const std::string& filename,
                         bool processMomentMatch)
    : boost::shared_ptr<QuantLib::IEvolverBase>(QuantLib::EvolverFactory::scenario_generator(
          models, corr, dated(timeGrid), rsg, autoGenerate, filename, processMomentMatch)) {}
    void generate() const { (*this)->generate(); }
};

class ScenarioGenerator2Ptr : public boost::shared_ptr<QuantLib::IEvolverBase> {
  public:
    ScenarioGenerator2Ptr(const ProcessModelVector& models,
                          const AdditionalCalcVector& calcs,
                          const QuantLib::Matrix& corr,
                          const QuantLib::TimeGrid& timeGrid,
                          const boost::shared_ptr<QuantLib::IRsgWrapper>& rsg,
                          const std::string& filename,
                          bool processMomentMatch,
                          const std::string& hashCode,
                          const std::string& json_input)
    : boost::shared_ptr<QuantLib::IEvolverBase>(QuantLib::EvolverFactory::scenario_generator2(
          models, calcs, corr, dated(timeGrid), rsg, filename, processMomentMatch)) {
        (*this)->hashCode = hashCode;
        (*this)->json_input = json_input;
    }
    void generate() const { (*this)->generate(); }
};
%}

%template(ProcessModelVector) std::vector<ext::shared_ptr<ProcessModel> >;
%template(ProcessValueVector) std::vector<ext::shared_ptr<ProcessValue> >;
typedef std::vector<ext::shared_ptr<ProcessModel> > ProcessModelVector;
typedef std::vector<ext::shared_ptr<ProcessValue> > AdditionalCalcVector;

/* A correlation given as rows of numbers or as a QuantLib Matrix; anything
   else is refused before the core is called. Lists and tuples are read
   through their stored items, never through a length or item method that
   a subclass may have replaced. */
%typemap(in) const QuantLib::Matrix& corr (QuantLib::Matrix temp, void* argp = 0, int res = 0) {
    if (PyTuple_Check($input) || PyList_Check($input)) {
        PyObject* table = PySequence_Fast($input, "Matrix expected");
        if (!table)
            SWIG_fail;
        const Py_ssize_t rows = PySequence_Fast_GET_SIZE(table);
        Py_ssize_t cols = 0;
        const char* refusal = 0;
        for (Py_ssize_t i = 0; i < rows && !refusal && !PyErr_Occurred(); ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(table, i);
            PyObject* row = PyTuple_Check(item) || PyList_Check(item) ? PySequence_Fast(item, "") : 0;
            if (!row) {
                refusal = "the correlation must be a QuantLib Matrix, a 2-D NumPy array or a list of rows, "
                          "each a list of numbers";
                break;
            }
            const Py_ssize_t items = PySequence_Fast_GET_SIZE(row);
            if (i == 0) {
                cols = items;
                temp = QuantLib::Matrix(rows, cols);
            }
            if (items != cols)
                refusal = "Matrix must have equal-length rows";
            for (Py_ssize_t j = 0; j < cols && !refusal; ++j) {
                PyObject* x = PySequence_Fast_GET_ITEM(row, j);
                if (!PyFloat_Check(x) && !PyLong_Check(x))
                    PyErr_Format(PyExc_TypeError, "correlation entry (%zd,%zd) is a %s, not a number", i, j,
                                 Py_TYPE(x)->tp_name);
                else
                    temp[i][j] = PyFloat_AsDouble(x);
                if (PyErr_Occurred())
                    break;
            }
            Py_DECREF(row);
        }
        Py_DECREF(table);
        if (refusal && !PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, refusal);
        if (PyErr_Occurred())
            SWIG_fail;
        $1 = &temp;
    } else {
        res = SWIG_ConvertPtr($input, &argp, $descriptor(Matrix*), 0);
        if (!SWIG_IsOK(res)) {
            %argument_fail(res, "Matrix", $symname, $argnum);
        }
        if (!argp) {
            %argument_nullref("Matrix", $symname, $argnum);
        }
        $1 = reinterpret_cast<QuantLib::Matrix*>(argp);
    }
}

// grids with or without dates, reported as QuantLib's grid
%apply const QuantLib::TimeGridExt& { const QuantLib::TimeGrid& timeGrid };

%rename(IEvolverBase) IEvolverBaseHandle;
class IEvolverBaseHandle {
  public:
    IEvolverBaseHandle();
    %extend {
        QuantLib::IEvolverBase* __deref__() { return &**$self; }
        bool __nonzero__() { return bool(*$self); }
        bool __bool__() { return bool(*$self); }
    }
};

// a NumPy array comes as nested lists, of Python numbers: its own scalars are none
%define %numpy_correlation(CLASS)
%feature("pythonprepend") CLASS::CLASS %{
    if type(corr).__module__ == "numpy":
        corr = corr.tolist()
%}
%enddef
%numpy_correlation(ScenarioGeneratorPtr)
%numpy_correlation(ScenarioGenerator2Ptr)

%rename(core_ScenarioGenerator) ScenarioGeneratorPtr;
class ScenarioGeneratorPtr : public IEvolverBaseHandle {
  public:
    ScenarioGeneratorPtr(const ProcessModelVector& models,
                         const QuantLib::Matrix& corr,
                         const QuantLib::TimeGrid& timeGrid,
                         const ext::shared_ptr<QuantLib::IRsgWrapper>& rsg,
                         bool autoGenerate,
                         const std::string& filename,
                         bool processMomentMatch);
    void generate() const;
};

%pythoncode %{
_document({
    core_ScenarioResult: """
Reads a result file written by a scenario generator: paths by scenario, by
asset (a column: a model or a calculation, in the generator's order) and by
node, time or date. Times are years from the grid's first node, refDate(), as
the grid gives them (its node dates' Actual/Actual (ISDA) year fractions, but
for core_TimeDateGrid_Times, which keeps the times given); a read between two
nodes is linear in that time.
""",
    core_ScenarioGenerator: """
The scenario generator of core_ScenarioGenerator2 without calculations, hash
code and input text: the models, their correlation (one row and column per
model), the grid, a generator of dimension (len(grid) - 1) times the models'
factors, read as standard normal shocks, and the result file's name. With
autoGenerate the constructor runs generate() at once; processMomentMatch as
for core_ScenarioGenerator2.
""",
})
%}

%rename(core_ScenarioGenerator2) ScenarioGenerator2Ptr;
class ScenarioGenerator2Ptr : public IEvolverBaseHandle {
  public:
    ScenarioGenerator2Ptr(const ProcessModelVector& models,
                          const AdditionalCalcVector& calcs,
                          const QuantLib::Matrix& corr,
                          const QuantLib::TimeGrid& timeGrid,
                          const ext::shared_ptr<QuantLib::IRsgWrapper>& rsg,
                          const std::string& filename,
                          bool processMomentMatch,
                          const std::string& hashCode,
                          const std::string& json_input);
    void generate() const;
};
%pythoncode %{
core_ScenarioGenerator2.__doc__ = """
core_ScenarioGenerator2(models, calcs, corr, grid, rsg, filename, processMomentMatch, hashCode, json_input)

generate() simulates the models along the grid, evaluates the calculations
(columns after the models) and writes the result file. The generator's
dimension is (len(grid) - 1) times the models' factors (G2 and Heston take
two, the other models one), and its numbers are read as standard normal
shocks: the transform InvNormal, BoxMullerNormal or CentralLimitNormal, or
core_RsgExternal's numbers, taken as given (uniform, Possion and StudentT
are refused). corr is the models' correlation, one row and column per model (a
two-factor model's second factor is independent of every other factor).
With processMomentMatch each model's paths are moved so that their mean at
every node is the model's analytic path: shifted for rates, scaled for prices.
hashCode is kept in the file's "gen_info" record,
at most 256 bytes (generate() refuses a longer one), and
core_ScenarioResult(filename).hashCode() gives it back;
json_input is stored whole, as any text, in the "input_json" entry, which the
reader skips and NumPy reads:

    numpy.load(filename)["input_json"]["contents"][0]    # b'{}'

generate() holds Python's lock while it runs. Ctrl-C from a terminal, or
SIGINT from another process, stops it between two scenarios and keeps an
earlier file. A signal raised by another Python thread of this process (a
watchdog's _thread.interrupt_main()) waits for the lock: it is sent only when
the run has ended and its file is in place, and then raises KeyboardInterrupt
at the call.
"""
%}
