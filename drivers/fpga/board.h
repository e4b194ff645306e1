#pragma once
// The board kernel's services as the capture driver uses them: the ordinary
// kernel calls of the 2.1.24 kernel and the board layer it exports. The
// driver is written against this header alone; whatever provides it (the
// board's kernel, or the user-space kernel in host/) owns how they work.
#include <cerrno>  // ENODEV, EBUSY, EINVAL, EFAULT, EBADF, EIO
#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Board layer ----

int I2CWrite(int device, int reg, const unsigned char* buffer, int length);
int I2CRead(int device, int reg, unsigned char* buffer, int length);
int I2CWriteNoSub(int device, const unsigned char* buffer, int length);
// One 16-bit register of the sound processor; negative on failure.
int I2CReadMsp(int device, int port, int regHigh, int regLow, unsigned char* buffer);

// Called by the board with the channel and `argument` each time the
// channel's ring wraps.
typedef void (*DmaNotifyFunc)(int channel, void* argument);
struct DmaChParameters {
  DmaNotifyFunc notify;
  void* argument;
};
constexpr int kDmaChannels = 22;
int DmaChSetParameters(int channel, const DmaChParameters* parameters);
int DmaChRingStart(int channel, uint32_t physical, uint32_t length);
int DmaChRingStop(int channel);
int DmaChGetAddr(int channel, uint32_t* address);
void DmaChDebugPrint(int channel, int argument);

int get_videoconfig(void);
// The board register window: 32-bit registers at byte offsets 0..0x1FFF.
extern volatile uint32_t* ms_base_addr;
uint32_t mem_get_input_contigmem_start(void);
uint32_t mem_get_input_contigmem_size(void);
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Kernel ----

struct inode;
struct file {
  unsigned int f_minor;  // the node's minor number
  long f_pos;
  void* private_data;
};
inline unsigned int MINOR_OF(const file* f) { return f->f_minor; }

struct file_operations {
  int (*read)(inode*, file*, char*, int);
  int (*write)(inode*, file*, const char*, int);
  int (*ioctl)(inode*, file*, unsigned int, unsigned long);
  int (*open)(inode*, file*);
  void (*release)(inode*, file*);
};
int register_chrdev(unsigned int major, const char* name, const file_operations* fops);
int unregister_chrdev(unsigned int major, const char* name);

#ifndef SA_INTERRUPT  // the host's signal.h has the same value
#define SA_INTERRUPT 0x20000000
#endif
typedef void (*IrqHandler)(int irq, void* devId, void* regs);
int request_irq(unsigned int irq, IrqHandler handler, unsigned long flags, const char* name,
                void* devId);
void free_irq(unsigned int irq, void* devId);
void enable_irq(unsigned int irq);
void disable_irq(unsigned int irq);

// A /proc entry served by get_info(buffer, start, offset, length, unused).
typedef int (*ProcGetInfo)(char* buffer, char** start, long offset, int length, int unused);
struct proc_dir_entry {
  const char* name;
  unsigned short mode;
  ProcGetInfo get_info;
};
extern proc_dir_entry proc_root;
int proc_register_dynamic(proc_dir_entry* dir, proc_dir_entry* entry);
int proc_unregister(proc_dir_entry* dir, const char* name);

struct wait_queue;
// Sleeps until woken, a signal or current->timeout (jiffies, 0 = none).
void interruptible_sleep_on(wait_queue** queue);
void wake_up_interruptible(wait_queue** queue);
void schedule(void);
struct task_struct {
  long state;
  unsigned long timeout;
  unsigned long signal;
  unsigned long blocked;
};
// The running task: each serving thread of the kernel has its own.
extern thread_local task_struct* current;
constexpr long TASK_RUNNING = 0;
constexpr long TASK_INTERRUPTIBLE = 1;
extern volatile unsigned long jiffies;  // 100 a second
constexpr unsigned long HZ = 100;

// Interrupt state: save, disable, restore.
unsigned long KernelSaveFlags(void);
void cli(void);
void KernelRestoreFlags(unsigned long flags);
#define __save_flags(x) ((x) = KernelSaveFlags())
#define __restore_flags(x) KernelRestoreFlags(x)

void MOD_INC_USE_COUNT_(void);
void MOD_DEC_USE_COUNT_(void);
#define MOD_INC_USE_COUNT MOD_INC_USE_COUNT_()
#define MOD_DEC_USE_COUNT MOD_DEC_USE_COUNT_()

int printk(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Caller memory: 0 or -EFAULT; copies return the bytes not copied.
int verify_area(int type, const void* address, unsigned long size);
constexpr int VERIFY_READ = 0;
constexpr int VERIFY_WRITE = 1;
unsigned long copy_from_user(void* to, const void* from, unsigned long n);
unsigned long copy_to_user(void* to, const void* from, unsigned long n);
// One 32-bit word of the caller's memory, in the board's byte order.
int get_user_word(uint32_t* value, const void* address);
int put_user_word(uint32_t value, void* address);

// Kernel virtual address of board memory (the contiguous input region).
void* phys_to_virt(uint32_t physical);
// The chips' fixed physical windows (the encoder's 16-bit registers at
// 0xFC000000): mapped once at load, then reached only through the
// big-endian accessors, never by a plain dereference. ioremap answers null
// for an address the board has no window at.
void* ioremap(uint32_t physical, uint32_t size);
void iounmap(void* address);
uint16_t in_be16(const volatile uint16_t* address);
void out_be16(volatile uint16_t* address, uint16_t value);
// The board's memory is big-endian.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline uint32_t cpu_to_be32(uint32_t v) { return __builtin_bswap32(v); }
#else
inline uint32_t cpu_to_be32(uint32_t v) { return v; }
#endif
inline uint32_t be32_to_cpu(uint32_t v) { return cpu_to_be32(v); }

}  // extern "C"
