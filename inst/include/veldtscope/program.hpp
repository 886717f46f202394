#ifndef VELDTSCOPE_PROGRAM_HPP
#define VELDTSCOPE_PROGRAM_HPP

#include <stan/io/program_reader.hpp>
#include <stan/lang/rethrow_located.hpp>
#include <exception>
#include <string>

namespace veldtscope {

/**
 * Program reader of a model program named `program_name` whose source runs
 * from line 1 to `end_line`; `trace()` maps every line in that range to the
 * program itself, which is what the located error texts quote.
 */
inline stan::io::program_reader make_program_reader(
    const std::string& program_name, int end_line) {
  stan::io::program_reader reader;
  reader.add_event(0, 0, "start", program_name);
  reader.add_event(end_line, end_line, "end", program_name);
  return reader;
}

/**
 * Runs `body`; any `std::exception` leaving it is rethrown by Stan with the
 * program's current statement, keeping its standard type.
 *
 * @tparam Program the model's program description (see VELDTSCOPE_PROGRAM)
 */
template <class Program, class Body>
void located(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    stan::lang::rethrow_located(e, Program::line(), Program::reader());
  }
}

}  // namespace veldtscope

/**
 * Declares, inside a model's namespace, what locates that model's errors:
 * the statement counter shared by all objects of the model, the program
 * reader `prog_reader__()` and the description `program` that the shared
 * mechanisms are instantiated with.
 */
#define VELDTSCOPE_PROGRAM(model, end_line)                                  \
  static int current_statement__ = 0;                                        \
                                                                             \
  inline stan::io::program_reader prog_reader__() {                          \
    return ::veldtscope::make_program_reader("model_" #model, end_line);     \
  }                                                                          \
                                                                             \
  struct program {                                                           \
    static const char* model_name() { return "model_" #model; }             \
    static const char* class_name() {                                        \
      return "model_" #model "_namespace::model_" #model;                    \
    }                                                                        \
    static const char* write_array_name() {                                  \
      return "model_" #model "_namespace::write_array";                      \
    }                                                                        \
    static int line() { return current_statement__; }                        \
    static void at(int line) { current_statement__ = line; }                 \
    static stan::io::program_reader reader() { return prog_reader__(); }     \
  };

#endif
