#pragma once
// Tuning constants of the outcome network.
//
// These are the settings a network built by `construir_modelo_lstm` gets. A network loaded
// from the model file carries its own settings (see ConfiguracionRed), so nothing outside
// `ConfiguracionRed::por_defecto()` should read the layer constants directly.
namespace quorvane {

inline constexpr int SEQUENCE_LENGTH_LSTM = 15;  // outcomes per window
inline constexpr int LSTM_UNITS_LAYER_1 = 75;    // units per direction, first recurrent layer
inline constexpr int LSTM_UNITS_LAYER_2 = 75;    // units per direction, second recurrent layer
inline constexpr double LSTM_DROPOUT_RATE = 0.3;
inline constexpr int LSTM_DENSE_UNITS = 25;
inline constexpr double LSTM_L2_REGULARIZATION = 0.005;
inline constexpr double LSTM_LEARNING_RATE = 0.01;
inline constexpr int INITIAL_TRAINING_EPOCHS_LSTM = 5;      // a cycle that has just built the network
inline constexpr int INCREMENTAL_TRAINING_EPOCHS_LSTM = 4;  // every later cycle
inline constexpr int EMBEDDING_DIM_LSTM = 8;
inline constexpr int MAX_BATCH_SIZE_LSTM = 32;

}  // namespace quorvane
